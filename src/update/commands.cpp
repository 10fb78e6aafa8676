#include "update/commands.h"

#include "app/app_state.h"
#include "update/config.h"
#include "update/online.h"
#include "update/version.h"

namespace update {

std::filesystem::path source_dir(const app::AppState& state) {
  std::string set = state.setting("source_dir");
  if (!set.empty()) return std::filesystem::path(set);
  return default_source_dir();
}

UpdateInfo check_update(const app::AppState& state) {
  std::string current = running_version();
  UpdateInfo info = check(current, source_dir(state));
  if (info.source_found) return info;
  UpdateInfo online;
  online.current = current;
  auto offered = check_online(state, current);
  if (offered && is_newer(offered->first, current)) {
    online.available = offered->first;
    online.notes = offered->second;
  }
  return online;
}

void register_commands(app::CommandTable& t) {
  t.add("check_update", [](app::Call& c) -> app::Reply { return app::to_json_value(check_update(c.state())); });
}

}  // namespace update
