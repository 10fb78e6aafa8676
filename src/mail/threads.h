#pragma once
// Opening a thread and the actions on a whole thread.
#include <optional>
#include <string>
#include <vector>

#include "db/message.h"
#include "util/result.h"

namespace app {
class AppState;
}

namespace mail {

// The thread as the store holds it after a refresh from Gmail (or, for an
// IMAP mailbox, as stored), marked read when `mark_read`.
Result<std::vector<db::Message>> open_thread(app::AppState& state, const std::string& thread_id, bool mark_read);

// read, unread, star, unstar, archive, inbox, trash, untrash, done.
Status thread_action(app::AppState& state, const std::string& thread_id, const std::string& word);

}  // namespace mail
