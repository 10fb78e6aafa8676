/*
 * Lets the background jobs load invitations with automatic adding on, handing back only success or
 * failure.
 */
#include "calendar/jobs.h"

#include "app/app_state.h"
#include "calendar/invites.h"

namespace calendar {

void join_jobs(app::JobsEnv& env) {
  env.load_invite = [](app::AppState& state, const std::string& message_id) -> Status {
    TB_TRY(load_invite(state, message_id, true));
    return ok();
  };
}

}  // namespace calendar
