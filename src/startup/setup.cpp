#include "startup/setup.h"

#include <cstdlib>

#include "platform/autostart.h"
#include "platform/data_dir.h"

namespace fs = std::filesystem;

namespace startup {
namespace {

fs::path cache_dir() {
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  if (xdg && xdg[0] == '/') return fs::path(xdg) / "lt.brindle.tarnbell";
  const char* home = std::getenv("HOME");
  if (home && home[0] != '\0') return fs::path(home) / ".cache" / "lt.brindle.tarnbell";
  return fs::temp_directory_path() / "lt.brindle.tarnbell";
}

}  // namespace

Result<Started> setup(const std::vector<std::string>& args, const ShellPort& port) {
  // 1. "--hidden": the window is not shown.
  if (hidden_requested(args) && port.hide_main_window) port.hide_main_window();

  // 2. The login agent.
  migrate_autostart(autostart_dir(), port.enable_autostart ? port.enable_autostart : [] {
    return platform::make_autostart()->set_enabled(true);
  });

  // 3.-5. The data folder, moved from its legacy place first.
  Result<fs::path> dir = port.data_dir ? port.data_dir() : platform::make_data_dirs()->data_dir();
  if (!dir) return dir.take_err();
  migrate_data_dir(*dir);
  TB_TRY(platform::create_data_dir(*dir));

  return Started{*dir, cache_dir()};
}

}  // namespace startup
