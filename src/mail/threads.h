#pragma once
// Opening a thread and the actions on a whole thread.
#include <optional>
#include <string>
#include <vector>

#include "db/message.h"
#include "db/thread_action.h"
#include "util/result.h"

namespace app {
class AppState;
}

namespace mail {

// The thread as the store holds it after a refresh from Gmail (or, for an
// IMAP mailbox, as stored), marked read when `mark_read`.
Result<std::vector<db::Message>> open_thread(app::AppState& state, const std::string& thread_id, bool mark_read);

// The action on the server and in the store; "inbox" and "done" also end a
// snooze, and "done" files the thread as information.
Status thread_action(app::AppState& state, const std::string& thread_id, db::ThreadAction action);

}  // namespace mail
