#pragma once
// Looking up and removing drafts. On Gmail a draft and its message are two
// things with two ids; an IMAP draft is an ordinary message of the drafts
// folder.
#include <optional>
#include <string>
#include <vector>

#include "db/message.h"
#include "util/result.h"

namespace app {
class AppState;
}

namespace mail {

// A stored (or Gmail-answered) message labelled DRAFT and not TRASH.
bool is_draft(const db::Message& m);

Result<std::optional<std::string>> draft_id(app::AppState& state, const std::string& message_id);
Status delete_draft(app::AppState& state, const std::string& draft_id);
Status discard_draft(app::AppState& state, const std::string& message_id);
// A summary of what was removed, such as "juodraščių Gmail'e: 1, vietinių: 1".
Result<std::string> discard_thread_drafts(app::AppState& state, const std::string& thread_id);

// The ids of the messages among `list` that are drafts.
std::vector<std::string> draft_message_ids(const std::vector<db::Message>& list);
// "a, b, c".
std::string joined_parts(const std::vector<std::string>& parts);

}  // namespace mail
