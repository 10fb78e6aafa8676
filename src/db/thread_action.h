#pragma once
// The actions on a whole thread that every mailbox offers, by the words the
// interface sends. "done" is read, out of the inbox, filed as information
// and no longer snoozed.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "util/fmt.h"
#include "util/result.h"

namespace db {

enum class ThreadAction { Read, Unread, Star, Unstar, Archive, Inbox, Trash, Untrash, Done };

inline constexpr std::array<std::pair<ThreadAction, std::string_view>, 9> kThreadActionWords{{
    {ThreadAction::Read, "read"},
    {ThreadAction::Unread, "unread"},
    {ThreadAction::Star, "star"},
    {ThreadAction::Unstar, "unstar"},
    {ThreadAction::Archive, "archive"},
    {ThreadAction::Inbox, "inbox"},
    {ThreadAction::Trash, "trash"},
    {ThreadAction::Untrash, "untrash"},
    {ThreadAction::Done, "done"},
}};

inline constexpr std::string_view action_word(ThreadAction a) {
  for (const auto& [action, word] : kThreadActionWords)
    if (action == a) return word;
  return {};
}

inline Result<ThreadAction> parse_thread_action(std::string_view word) {
  for (const auto& [action, known] : kThreadActionWords)
    if (known == word) return action;
  return err(util::fmt("Nežinomas veiksmas: {}", word));
}

}  // namespace db
