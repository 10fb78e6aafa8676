// Drives every registered command through the dispatcher, JSON in and JSON
// out, so that a module's registration mistakes show up here whatever
// commands exist at the time.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <set>

#include "app/commands.h"
#include "app/dispatch.h"
#include "app/platform_services.h"
#include "util/runtime.h"
#include "app/state_registry.h"
#include "startup/commands.h"
#include "support/app_fixture.h"

namespace {

using app::Json;

// The table as the program builds it at start.
const bool kTableInstalled = (startup::install_commands(), true);

// Commands that wait for a person (a browser sign-in) or replace the
// program: they are only driven without a registered state.
const std::set<std::string> kInteractive = {"login", "add_gmail_account", "calendar_login", "run_update"};

// Every outside service on a closed loopback port.
Endpoints closed_endpoints() {
  Endpoints e;
  for (std::string* s : {&e.google_auth, &e.google_token, &e.gmail_api, &e.calendar_api, &e.anthropic_api,
                         &e.openai_api, &e.gemini_api, &e.update_manifest})
    *s = "http://127.0.0.1:9";
  return e;
}

struct Outcome {
  bool handled = false;
  int calls = 0;
  bool ok = false;
  std::string text;  // the answer as the shell would send it
};

Outcome drive(const std::string& name, const Json& args) {
  auto out = std::make_shared<Outcome>();
  auto done = std::make_shared<std::promise<void>>();
  auto fut = done->get_future();
  out->handled = app::command_dispatcher(name, args, [out, done](Result<Json> r) {
    ++out->calls;
    out->ok = r.ok();
    out->text = r.ok() ? r.value().dump() : Json(r.error()).dump();
    if (out->calls == 1) done->set_value();
  });
  if (out->handled && fut.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    ADD_FAILURE() << name << " gave no answer within a minute";
    return *out;
  }
  rt::drain();
  return *out;
}

TEST(AllCommands, EveryRegisteredNameIsACommandOfTheTable) {
  auto names = app::commands().names();
  EXPECT_FALSE(names.empty());
  for (const auto& n : names) EXPECT_NE(app::find_command(n), nullptr) << n;
  // Every other name of the table answers as unknown.
  for (const auto& entry : app::command_list()) {
    std::string n(entry.name);
    if (std::find(names.begin(), names.end(), n) != names.end()) continue;
    EXPECT_FALSE(drive(n, Json::object()).handled) << n;
  }
}

TEST(AllCommands, WithoutStateEveryCommandStillAnswersOnce) {
  testing_support::TempDir dir;
  auto links = std::make_shared<fakes::FakeLinkOpener>();
  auto files = std::make_shared<fakes::FakeFileOpener>();
  auto autostart = std::make_shared<fakes::FakeAutostart>();
  auto dirs = std::make_shared<fakes::FakeDataDirs>();
  dirs->dir = dir.path();
  app::set_platform_services({autostart, links, files, dirs});
  app::set_state(nullptr);
  for (const auto& name : app::commands().names()) {
    SCOPED_TRACE(name);
    Outcome o = drive(name, Json::object());
    EXPECT_TRUE(o.handled);
    EXPECT_EQ(o.calls, 1);
    EXPECT_TRUE(Json::accept(o.text)) << o.text;
    if (app::find_command(name)->needs_state) {
      EXPECT_EQ(o.text, Json("Programa dar nepasiruošusi").dump());
    }
  }
  app::set_platform_services({});
}

TEST(AllCommands, WithStateEveryCommandAnswersJsonOnce) {
  testing_support::AppFixture f(closed_endpoints());
  f.add_imap("i@example.lt");
  for (const auto& name : app::commands().names()) {
    if (kInteractive.count(name) && app::find_command(name)->needs_state) continue;
    SCOPED_TRACE(name);
    for (const Json& args : {Json::object(), Json(nullptr), Json{{"unknown_key", Json::array({1, "x"})}}}) {
      Outcome o = drive(name, args);
      EXPECT_TRUE(o.handled);
      EXPECT_EQ(o.calls, 1);
      Json answer;
      EXPECT_NO_THROW(answer = Json::parse(o.text)) << o.text;
      if (!o.ok) {
        ASSERT_TRUE(answer.is_string());
        std::string msg = answer.get<std::string>();
        EXPECT_FALSE(msg.empty());
        EXPECT_EQ(msg.rfind("Vidinė klaida", 0), std::string::npos) << "an exception escaped: " << msg;
        // Only a missing argument may be refused here, named with this command.
        if (msg.rfind("invalid args", 0) == 0) {
          EXPECT_NE(msg.find("for command `" + name + "`: command " + name + " missing required key "),
                    std::string::npos)
              << msg;
        }
      }
    }
  }
}

}  // namespace

namespace {

// Every command of the core, the two mail providers, the synchronisation,
// the mail commands and the calendar is built; the AI and update commands
// come later.
TEST(AllCommands, TheMailClientsCommandsAreAllRegistered) {
  const std::vector<std::string> want = {
      // core
      "get_settings", "save_settings", "get_autostart", "set_autostart", "storage_info", "list_accounts",
      "switch_account", "remove_account", "open_link", "get_prefs", "save_prefs", "clear_cache", "data_dir",
      "store_problems", "rebuild_store",
      // Gmail
      "login", "logout", "add_gmail_account", "import_gmail_signature",
      // IMAP
      "add_imap_account", "guess_imap",
      // synchronisation and scheduling
      "sync", "fill_folder", "snooze_thread", "schedule_send", "list_scheduled", "cancel_scheduled",
      "resend_scheduled",
      // mail
      "list_contacts", "list_messages", "counts", "labels", "open_thread", "thread_action", "open_attachment",
      "save_attachment", "attachment_data", "draft_id", "send_email", "save_draft", "delete_draft",
      "discard_draft", "discard_thread_drafts", "search_remote", "inline_signature_images",
      // calendar
      "calendar_status", "invite_for", "add_invite_to_calendar", "respond_invite", "calendar_login"};
  const auto names = app::commands().names();
  const std::set<std::string> have(names.begin(), names.end());
  for (const auto& name : want) {
    EXPECT_TRUE(have.count(name)) << name << " is not registered";
    EXPECT_NE(app::find_command(name), nullptr) << name;
  }
  EXPECT_EQ(want.size(), 50u);
}

}  // namespace
