#include "app/store_check.h"

#include <chrono>
#include <ctime>
#include <filesystem>
#include <optional>
#include <system_error>

#include "db/files.h"
#include "platform/events.h"
#include "util/fmt.h"

namespace fs = std::filesystem;

namespace app {
namespace {

std::optional<accounts::Account> entry_of(const AppState& state, const std::string& id) {
  return state.read_accounts([&](const accounts::Store& s) -> std::optional<accounts::Account> {
    if (const auto* a = s.get(id)) return *a;
    return std::nullopt;
  });
}

// "<file>.sugadinta-YYYYMMDD-HHMMSS", with "-2", "-3"… when taken.
fs::path aside_name(const fs::path& file) {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  const std::string base = file.string() + ".sugadinta-" + stamp;
  std::error_code ec;
  std::string name = base;
  for (int n = 2; fs::exists(name, ec) || fs::exists(name + "-wal", ec); ++n) name = util::fmt("{}-{}", base, n);
  return name;
}

// The store's file and its journal files renamed together, so that the
// copy put aside still opens with what its log held.
Status put_aside(const fs::path& file) {
  const fs::path aside = aside_name(file);
  const auto from = db::store_files(file);
  const auto to = db::store_files(aside);
  for (std::size_t i = 0; i < from.size(); ++i) {
    std::error_code ec;
    if (!fs::exists(from[i], ec)) continue;
    fs::rename(from[i], to[i], ec);
    if (ec)
      return err(util::fmt("Nepavyko padėti sugadinto failo {} į šalį: {}", from[i].filename().string(), ec.message()));
  }
  return ok();
}

}  // namespace

void check_other_stores(AppState& state) {
  const std::string current = state.account().id;
  auto accounts = state.read_accounts([](const accounts::Store& s) { return s.accounts; });
  for (const auto& a : accounts) {
    if (a.id == accounts::kMainId || a.id == current) continue;
    auto store = state.open_db(a);  // a store that does not open is noted there
    if (!store.ok()) continue;
    if (Status checked = (*store)->quick_check(); !checked.ok()) {
      state.note_store_problem(a, checked.error());
      state.forget_db(a.id);
    }
  }
}

Status rebuild_store(AppState& state, const std::string& id) {
  if (id == accounts::kMainId)
    return err("Pagrindinės dėžutės failo programa iš naujo nekuria: jame laikomi ir visi nustatymai");
  auto entry = entry_of(state, id);
  if (!entry) return err("Tokios dėžutės nėra");
  // Nothing of the program keeps the damaged store open from here on.
  if (state.account().id == id) TB_TRY(activate(state, accounts::kMainId));
  state.forget_db(id);
  TB_TRY(put_aside(state.dir() / entry->db_file));
  TB_TRY(activate(state, id));
  // The mailbox's own address lives in its store: without it the window
  // would take the mailbox for one not signed in, and never fill it.
  if (!entry->email.empty()) TB_TRY(state.set("account_email", entry->email));
  state.clear_store_problem(id);
  platform::emit_event("mail-changed");
  return ok();
}

void to_json(Json& j, const StoreProblem& p) {
  j = Json::object();
  j["account_id"] = p.account_id;
  j["mailbox"] = p.mailbox;
  j["reason"] = p.reason;
  j["can_rebuild"] = p.can_rebuild;
}

void register_store_check_commands(CommandTable& t) {
  t.add("store_problems", [](Call& c) -> Reply { return Json(c.state().store_problems()); });
  t.add("rebuild_store", [](Call& c) -> Reply {
    TB_ASSIGN(auto id, c.args.text("id"));
    return reply(rebuild_store(c.state(), id));
  });
}

}  // namespace app
