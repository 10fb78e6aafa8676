#pragma once
// The background jobs wired to the application state.
#include <memory>

#include "app/app_state.h"
#include "sync/invites.h"
#include "sync/loop.h"
#include "sync/reminders.h"
#include "db/sync_result.h"
#include "sync/scheduled.h"

namespace mailsync {

ActiveBox active_box(AppState& state);
// The snooze steps on the server of the mailbox acted for.
SnoozeProvider snooze_provider(AppState& state);
ReminderEnv reminder_env(std::shared_ptr<AppState> state);
InviteEnv invite_env(std::shared_ptr<AppState> state);
LoopEnv loop_env(std::shared_ptr<AppState> state);

// Announces newly arrived mail unless the preferences switch it off.
void announce_new_mail(AppState& state, const std::vector<db::NewMail>& mail);

// Starts the background loop as a task that runs until the process ends or
// `stop_background_loop` is called.
void start_background_loop(std::shared_ptr<AppState> state);

// Wakes the loop from its pause and lets it end; the program calls this
// before it quits so the runtime's pools can finish.
void stop_background_loop();

}  // namespace mailsync
