/*
 * Fills unset callbacks so that jobs can call both without testing them; a callback already given
 * is kept.
 */
#include "app/jobs_env.h"

#include "platform/events.h"

namespace app {

JobsEnv with_defaults(JobsEnv env) {
  if (!env.emit) env.emit = [](const std::string& event) { platform::emit_event(event); };
  if (!env.load_invite) env.load_invite = [](AppState&, const std::string&) -> Status { return err(kNoInviteLoader); };
  return env;
}

}  // namespace app
