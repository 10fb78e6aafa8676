/*
 * Measures what the program takes on disk and registers the small system commands. storage_info
 * first asks each mailbox's store for its address and message count, then sizes the files in one
 * blocking step and adds where secrets are kept. The other commands pass the call to the current
 * platform services or to clear_cache.
 */
#include "app/storage.h"

#include <exception>
#include <system_error>

#include "app/platform_services.h"
#include "util/runtime.h"
#include "db/files.h"
#include "secrets/secrets.h"
#include "util/fmt.h"

namespace app {
namespace fs = std::filesystem;

// Walks the tree with its own stack instead of recursion, so deep folders do not use up the call
// stack.
std::uint64_t dir_size(const fs::path& root) {
  std::uint64_t total = 0;
  std::vector<fs::path> pending{root};
  while (!pending.empty()) {
    fs::path p = std::move(pending.back());
    pending.pop_back();
    std::error_code ec;
    // Looks at the link itself, not its target, so a link back to a parent folder cannot make the
    // walk endless.
    auto st = fs::symlink_status(p, ec);
    if (ec) continue;
    if (fs::is_regular_file(st)) {
      auto n = fs::file_size(p, ec);
      if (!ec) total += n;
    } else if (fs::is_directory(st)) {
      fs::directory_iterator it(p, ec), end;
      // An error while listing ends this folder only; entries already found are still counted.
      for (; !ec && it != end; it.increment(ec)) pending.push_back(it->path());
    }
  }
  return total;
}

// Climbs from the executable: "/x/Mail.app/Contents/MacOS/mail" gives "/x/Mail.app", while
// "/usr/bin/mail" reaches the root and is returned unchanged.
fs::path app_path(const fs::path& exe) {
  for (fs::path p = exe; !p.empty(); p = p.parent_path()) {
    if (p.extension() == ".app") return p;
    // The root is its own parent, so without this check the loop would never end.
    if (p == p.parent_path()) break;
  }
  return exe;
}

namespace {

// Follows symbolic links, unlike dir_size; a missing file counts 0.
std::uint64_t file_bytes(const fs::path& p) {
  std::error_code ec;
  auto st = fs::status(p, ec);
  if (ec || !fs::is_regular_file(st)) return 0;
  auto n = fs::file_size(p, ec);
  return ec ? 0 : n;
}

std::uint64_t app_bytes() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return 0;
  return dir_size(app_path(exe));
}

}  // namespace

Result<StorageInfo> storage_info(AppState& state) {
  fs::path dir = state.dir();
  std::vector<accounts::Account> entries =
      state.read_accounts([](const accounts::Store& s) { return s.accounts; });

  StorageInfo info;
  for (const auto& a : entries) {
    StorageAccount row{a.email, a.name, 0, 0};
    auto store = state.open_db(a);
    if (store.ok()) {
      if (row.email.empty()) row.email = (*store)->get_setting("account_email").value_or("");
      row.messages = (*store)->message_count();
    }
    // Added even when the store did not open, because the sizing below pairs rows with entries by
    // index.
    info.accounts.push_back(std::move(row));
  }

  try {
    rt::blocking([&] {
      for (std::size_t i = 0; i < entries.size(); ++i) {
        for (const auto& file : db::store_files(dir / entries[i].db_file))
          info.accounts[i].bytes += file_bytes(file);
      }
      info.app_bytes = app_bytes();
      info.data_bytes = dir_size(dir);
      info.secrets = secrets::keychain() ? "keychain" : "file";
      info.secrets_note = secrets::note();
    });
  } catch (const std::exception& e) {
    return err(e.what());
  }
  return info;
}

Status clear_cache(AppState& state) {
  db::DbPtr store = state.db();
  TB_TRY(store->clear_messages());
  // Reached only once the messages are gone; a failed clearing keeps the old position.
  return state.set("history_id", "");
}

void to_json(Json& j, const StorageAccount& a) {
  j = Json::object();
  j["email"] = a.email;
  j["name"] = a.name;
  j["bytes"] = a.bytes;
  j["messages"] = a.messages;
}

void to_json(Json& j, const StorageInfo& s) {
  j = Json::object();
  j["app_bytes"] = s.app_bytes;
  j["data_bytes"] = s.data_bytes;
  j["accounts"] = s.accounts;
  j["secrets"] = s.secrets;
  j["secrets_note"] = s.secrets_note;
}

void register_system_commands(CommandTable& t) {
  t.add("storage_info", [](Call& c) -> Reply { return reply(storage_info(c.state())); });
  t.add("get_autostart", [](Call&) -> Reply {
    auto on = platform_services().autostart->is_enabled();
    // A failed query is reported as off, not as an error.
    return Json(on.ok() && *on);
  });
  t.add("set_autostart", [](Call& c) -> Reply {
    TB_ASSIGN(bool enabled, c.args.boolean("enabled"));
    Status s = platform_services().autostart->set_enabled(enabled);
    if (!s.ok()) return err(util::fmt("Nepavyko pakeisti: {}", s.error()));
    return Json(nullptr);
  });
  t.add("open_link", [](Call& c) -> Reply {
    TB_ASSIGN(auto url, c.args.text("url"));
    // The address is checked before the opener gets it.
    if (!platform::link_allowed(url)) return err("Nepalaikoma nuoroda");
    return reply(platform_services().links->open_link(url));
  });
  t.add("clear_cache", [](Call& c) -> Reply { return reply(clear_cache(c.state())); });
  t.add("data_dir", [](Call&) -> Reply {
    auto dir = platform_services().data_dirs->data_dir();
    // A failed lookup answers with empty text.
    return Json(dir.ok() ? dir->string() : std::string());
  });
}

}  // namespace app
