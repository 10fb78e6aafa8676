#pragma once
// The setup step of start-up: runs once, when the shell is ready and its
// main window exists, and builds everything the commands need.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/data_dir.h"
#include "platform/endpoints.h"
#include "util/result.h"

namespace app {
class AppState;
}

namespace startup {

// What the setup step needs of whichever shell runs it.
struct ShellPort {
  std::function<void()> hide_main_window;  // absent: there is no window
  // The data folder; absent: the platform's per-user folder.
  std::function<Result<std::filesystem::path>()> data_dir;
  // Turns the login agent on; absent: the platform's autostart entry.
  std::function<Status()> enable_autostart;
  Endpoints endpoints;
  // Starts the background jobs over the registered state; absent: none
  // (tests of the setup order).
  std::function<void(std::shared_ptr<app::AppState>)> start_background;
};

struct Started {
  std::filesystem::path data_dir;
  std::filesystem::path cache_dir;  // for the web view's caches
  // Held for as long as the program runs: no second process uses the folder.
  std::shared_ptr<platform::DirLock> lock;
};

// Runs the whole setup step in its order; an error is the text the program
// stops with (see failure_line).
Result<Started> setup(const std::vector<std::string>& args, const ShellPort& port);

// The line a failed setup step leaves on stderr: "Nepavyko paruošti
// programos: {}" with the step's error.
std::string failure_line(const std::string& error);

// True when an argument (the program path included) is exactly "--hidden".
bool hidden_requested(const std::vector<std::string>& args);

// Moves the legacy data folder "lt.jurvo.selvasai" beside `dir` into place
// when nothing exists at `dir`. Never fails.
void migrate_data_dir(const std::filesystem::path& dir);

// The login entries live in the XDG autostart folder ($XDG_CONFIG_HOME or
// ~/.config, then "autostart"); empty when neither is known.
std::filesystem::path autostart_dir();

// Drops the legacy login entry "Kelvora.desktop" and turns autostart on
// again when it existed, or when the current entry starts a program other
// than "tarnbell". Never fails; a failure to enable is ignored.
void migrate_autostart(const std::filesystem::path& autostart_dir, const std::function<Status()>& enable);

}  // namespace startup
