/*
 * Ties the update commands to their two sources, the local folder and the online channel. Checking
 * and installing each try the folder first and turn to the online channel only when it has no
 * version file.
 */
#include "update/commands.h"

#include "app/app_state.h"
#include "app/platform_services.h"
#include "util/runtime.h"
#include "update/config.h"
#include "update/install.h"
#include "update/online.h"
#include "update/script.h"
#include "update/version.h"

namespace update {

std::filesystem::path source_dir(const app::AppState& state) {
  std::string set = state.setting("source_dir");
  if (!set.empty()) return std::filesystem::path(set);
  return default_source_dir();
}

UpdateInfo check_update(const app::AppState& state) {
  if (auto exe = config().executable) remove_stale_downloads(exe(), std::chrono::system_clock::now());
  std::string current = running_version();
  UpdateInfo info = check(current, source_dir(state));
  // A folder that was found settles the answer even when it offers nothing newer.
  if (info.source_found) return info;
  // A fresh record, so the folder's path does not appear in an online answer. Without a newer
  // offer it carries just the running version.
  UpdateInfo online;
  online.current = current;
  auto offered = check_online(state, current);
  if (offered && is_newer(offered->first, current)) {
    online.available = offered->first;
    online.notes = offered->second;
  }
  return online;
}

Status run_update(const std::shared_ptr<app::AppState>& state) {
  std::filesystem::path dir = source_dir(*state);
  std::error_code ec;
  if (std::filesystem::is_regular_file(dir / "package.json", ec)) return run(dir);
  // The captured pointer keeps the state alive for the background work; the ok below means
  // started, not installed.
  rt::spawn([state] { install_online(state); });
  return ok();
}

void register_commands(app::CommandTable& t) {
  t.add("check_update", [](app::Call& c) -> app::Reply { return app::to_json_value(check_update(c.state())); });
  t.add("run_update", [](app::Call& c) -> app::Reply { return app::reply(run_update(c.state_ptr)); });
  t.add("open_update_log", [](app::Call&) -> app::Reply {
    return app::reply(app::platform_services().files->open_file(log_path()));
  });
}

}  // namespace update
