#pragma once
// The calendar's part of the background jobs' environment.
#include "app/jobs_env.h"

namespace calendar {

// Puts the invitation loader (a message's invitation loaded and stored, and
// put into the calendar when the preferences say so) into `env`.
void join_jobs(app::JobsEnv& env);

}  // namespace calendar
