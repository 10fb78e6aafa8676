#include "startup/setup.h"

#include <sys/stat.h>

#include <cstdlib>

#include "app/app_state.h"
#include "app/platform_services.h"
#include "app/state_registry.h"
#include "app/store_check.h"
#include "calendar/jobs.h"
#include "platform/data_dir.h"
#include "secrets/secrets.h"
#include "update/commands.h"
#include "update/config.h"
#include "update/watcher.h"
#include "util/runtime.h"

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

std::string failure_line(const std::string& error) { return "Nepavyko paruošti programos: " + error; }

Result<Started> setup(const std::vector<std::string>& args, const ShellPort& port) {
  // Everything this process and its web processes create from here on (a
  // new mailbox's store and its log, the registry, the web view's storage,
  // saved files) is the user's alone from the first byte, not only after
  // the next start's clean-up.
  ::umask(077);

  // "--hidden": the window is not shown.
  if (hidden_requested(args) && port.hide_main_window) port.hide_main_window();

  // The login entry.
  migrate_autostart(autostart_dir(), port.enable_autostart ? port.enable_autostart : [] {
    return app::platform_services().autostart->set_enabled(true);
  });

  // The data folder, moved from its legacy place first.
  Result<fs::path> dir = port.data_dir ? port.data_dir() : app::platform_services().data_dirs->data_dir();
  if (!dir) return dir.take_err();
  migrate_data_dir(*dir);
  TB_TRY(platform::create_data_dir(*dir));
  // One process per folder: a second launch that the session bus did not
  // hand over (no bus) stops here rather than send the scheduled mail again.
  TB_ASSIGN(auto lock, platform::lock_data_dir(*dir));
  platform::restrict_data_dir(*dir);

  // The secrets file, the main store, the registry and the state over them,
  // with the stored active mailbox current (else "main").
  // After a run that did not end as it should, the stores' files are
  // checked: the main and the current one now, the others in the background.
  const bool unclean = lock->unclean_before();
  TB_ASSIGN(auto state, app::open_state(*dir, port.endpoints, unclean));
  platform::restrict_data_dir(*dir);  // and the files the stores have just made
  // The desktop's keyring is asked while the window loads its page, so that
  // the first command needing a secret does not wait for it.
  secrets::prepare();

  // The update folder watcher, over the folder chosen now for the whole run.
  update::watch(update::running_version(), update::source_dir(*state));

  // What background work reaches beyond the state: the calendar's
  // invitation loader; the desktop's notifier and the page's events.
  app::JobsEnv jobs;
  calendar::join_jobs(jobs);
  state->set_jobs_env(std::move(jobs));

  // From here on commands and background work reach the state.
  app::set_state(state);
  if (unclean) rt::spawn([state] { app::check_other_stores(*state); });
  if (port.start_background) port.start_background(state);

  return Started{*dir, cache_dir(), std::move(lock)};
}

}  // namespace startup
