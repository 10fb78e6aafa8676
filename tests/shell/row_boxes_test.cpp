// What a screen reader is told in the real window: each row's box of the
// message list, and each item's box of a menu, read over the accessibility
// bus, is where it is drawn, so that a click at its centre lands on it.
#include <atspi/atspi.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "db/db.h"
#include "shell/desktop.h"
#include "web/assets.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using desktop::json;

namespace {

// Looked for at this one path, so a machine that keeps the launcher elsewhere skips the test.
constexpr const char* kBusLauncher = "/usr/libexec/at-spi-bus-launcher";

// Only the vertical extent is kept: rows and menu items are stacked, so top and height are all
// that gets compared.
struct Box {
  int y = 0, height = 0;
};

// The accessibles of one role in the program's window, as the accessibility
// bus gives them (in window coordinates).
void boxes_of(AtspiAccessible* node, AtspiRole wanted, int depth, std::vector<Box>& out) {
  GError* error = nullptr;
  const AtspiRole role = atspi_accessible_get_role(node, &error);
  // A node whose role can't be read is left out with its whole subtree, and the walk goes on with
  // its siblings.
  if (error) return g_clear_error(&error);
  if (role == wanted) {
    if (AtspiComponent* c = atspi_accessible_get_component_iface(node)) {
      if (AtspiRect* r = atspi_component_get_extents(c, ATSPI_COORD_TYPE_WINDOW, &error)) {
        out.push_back({r->y, r->height});
        g_free(r);
      }
      g_clear_error(&error);
      g_object_unref(c);
    }
    // A match is not searched further, so an item nested in another of the same role adds no box
    // of its own.
    return;
  }
  // Bounds the recursion over a tree that another process supplies.
  if (depth > 60) return;
  const int n = atspi_accessible_get_child_count(node, &error);
  g_clear_error(&error);
  for (int i = 0; i < n; ++i)
    if (AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, &error)) {
      boxes_of(child, wanted, depth + 1, out);
      g_object_unref(child);
    }
  g_clear_error(&error);
}

// Seeds a store, starts the accessibility bus and then the probe, and measures the same elements
// twice: in the page through JavaScript and over the bus through AT-SPI. The message rows go
// first, then the items of the opened menu.
TEST(RowBoxes, EachRowsAccessibleBoxIsWhereItIsDrawn) {
  // Whatever the build or the machine lacks skips the test, while a missing display or session bus
  // fails it.
  if (!fs::exists(desktop::build_dir() / "tarnbell_probe")) GTEST_SKIP() << "built without the desktop shell";
  if (web::asset_table().empty()) GTEST_SKIP() << "built without the interface";
  if (!fs::exists(kBusLauncher)) GTEST_SKIP() << "no accessibility bus on this machine (at-spi2-core)";
  desktop::Desktop d;
  ASSERT_TRUE(d.ok()) << "no Xvfb display or session bus";
  d.set_env("NO_AT_BRIDGE", "");
  // Rows of two heights: with and without a snippet.
  {
    fs::create_directories(d.data_dir());
    // Lives only in this block, so the store object is gone before the probe starts.
    auto store = db::Db::open(d.data_dir() / "selvas.sqlite3");
    ASSERT_TRUE(store.ok()) << store.error();
    ASSERT_TRUE((*store)->set_setting("account_email", "ona@tarnbell.test").ok());
    ASSERT_TRUE((*store)->set_setting("google_client_id", "bandymas.apps.googleusercontent.com").ok());
    ASSERT_TRUE((*store)->set_setting("ai_provider", "claude_code").ok());
    for (int i = 0; i < 30; ++i) {
      db::Message m;
      m.id = "m" + std::to_string(i);
      m.thread_id = "t" + std::to_string(i);
      m.from_addr = "Rūta <ruta@tarnbell.test>";
      m.subject = "Laiškas " + std::to_string(i);
      // Messages 0, 3, 6 and so on get no snippet, so a stretch of eight neighbours mixes both
      // heights.
      if (i % 3 != 0) m.snippet = "Trumpa ištrauka " + std::to_string(i);
      // Each message is one minute older than the one before it, which gives the list distinct
      // dates to sort by.
      m.internal_date = 1'765'000'000'000 - i * 60'000;
      m.labels = "INBOX";
      ASSERT_TRUE((*store)->upsert(m).ok());
    }
  }
  desktop::Proc bus = desktop::spawn({kBusLauncher, "--launch-immediately"}, d.env(), false);
  ASSERT_GT(bus.pid, 0);
  std::this_thread::sleep_for(300ms);
  desktop::Probe p(d);
  ASSERT_TRUE(p.ready());
  ASSERT_TRUE(p.cmd("wait-load").contains("ok"));

  // The rows as drawn, top to bottom, in the page (the page fills the window).
  json drawn;
  for (int i = 0; i < 100; ++i) {
    // Null, while fewer than eight rows are at least partly in view, is not an array and leads to
    // another try.
    json a = p.js(R"(
      const rows = [...document.querySelectorAll("[data-thread-id]")].map((e) => e.getBoundingClientRect())
        .filter((r) => r.bottom > 0 && r.top < innerHeight).sort((a, b) => a.top - b.top);
      return rows.length >= 8 ? rows.slice(0, 8).map((r) => [Math.round(r.top), Math.round(r.height)]) : null;)");
    if (a.contains("ok") && a["ok"].is_array()) {
      drawn = a["ok"];
      break;
    }
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_EQ(drawn.size(), 8u) << "the list did not show";

  // Set in the test's own process, and before atspi_init, because the AT-SPI client finds its bus
  // through the environment.
  setenv("DBUS_SESSION_BUS_ADDRESS", d.bus().c_str(), 1);
  setenv("DISPLAY", d.display().c_str(), 1);
  ASSERT_EQ(atspi_init(), 0);
  // What the bus tells of `role`, top to bottom, once it tells `n` of them.
  auto told = [](AtspiRole role, size_t n) {
    std::vector<Box> out;
    for (int i = 0; i < 100 && out.size() < n; ++i) {
      // Every try starts afresh, or boxes from a partial walk would be counted twice.
      out.clear();
      AtspiAccessible* top = atspi_get_desktop(0);
      boxes_of(top, role, 0, out);
      g_object_unref(top);
      if (out.size() < n) std::this_thread::sleep_for(100ms);
    }
    // Tree order need not be drawing order, and expect_same pairs the two lists by index.
    std::sort(out.begin(), out.end(), [](const Box& a, const Box& b) { return a.y < b.y; });
    return out;
  };
  auto expect_same = [](const std::vector<Box>& told, const json& drawn, const char* what) {
    ASSERT_GE(told.size(), drawn.size()) << what;
    for (size_t k = 0; k < drawn.size(); ++k) {
      SCOPED_TRACE(std::string(what) + " " + std::to_string(k));
      EXPECT_NEAR(told[k].height, drawn[k][1].get<int>(), 2);
      // Positions are taken relative to the first box, so a constant offset between window and
      // page coordinates cancels out. Rows drawn at 100 and 164 and told at 137 and 202 give 64
      // against 65, within the tolerance of 2 for rounding.
      EXPECT_NEAR(told[k].y - told[0].y, drawn[k][0].get<int>() - drawn[0][0].get<int>(), 2);
    }
  };
  expect_same(told(ATSPI_ROLE_LIST_ITEM, 8), drawn, "row");

  // The mailbox menu, opened from the keyboard.
  json items;
  ASSERT_TRUE(p.js(R"(
    document.querySelector('[aria-haspopup="menu"]').dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
    return true;)").contains("ok"));
  for (int i = 0; i < 100; ++i) {
    // The pause inside the page both paces the tries and lets the menu settle before it is
    // measured.
    json a = p.js(R"(
      await new Promise((r) => setTimeout(r, 300));
      const items = [...document.querySelectorAll('[role="menuitem"]')].map((e) => e.getBoundingClientRect()).sort((a, b) => a.top - b.top);
      return items.length >= 2 ? items.map((r) => [Math.round(r.top), Math.round(r.height)]) : null;)");
    if (a.contains("ok") && a["ok"].is_array()) {
      items = a["ok"];
      break;
    }
  }
  ASSERT_GE(items.size(), 2u) << "the menu did not open";
  const fs::path artifacts = desktop::build_dir() / "test-artifacts";
  fs::create_directories(artifacts);
  EXPECT_TRUE(desktop::screenshot(d, artifacts / "mailbox-menu.png"));
  expect_same(told(ATSPI_ROLE_MENU_ITEM, items.size()), items, "menu item");
  // The program quits first, while the bus it was started with is still running.
  EXPECT_EQ(p.quit(), 0);
  kill(bus.pid, SIGTERM);
  desktop::wait_for(bus.pid, 5s);
}

}  // namespace
