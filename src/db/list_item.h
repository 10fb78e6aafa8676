#pragma once
// One row of the thread list, and the folder ids the list understands.
#include <cstdint>
#include <optional>
#include <string>

#include "db/json_opt.h"

namespace db {

struct ListItem {
  std::string id;  // the thread's representative (newest considered) message
  std::string thread_id;
  std::string from_addr;
  std::string to_addr;
  std::string subject;
  std::string snippet;
  std::string date;
  int64_t internal_date = 0;
  bool is_unread = false;
  bool is_starred = false;
  bool has_attachments = false;
  int64_t thread_count = 0;
  std::optional<std::string> summary;
  std::optional<std::string> category;
  std::string labels;

  bool operator==(const ListItem&) const = default;
};

template <class J>
void to_json(J& j, const ListItem& x) {
  j = J::object();
  j["id"] = x.id;
  j["thread_id"] = x.thread_id;
  j["from_addr"] = x.from_addr;
  j["to_addr"] = x.to_addr;
  j["subject"] = x.subject;
  j["snippet"] = x.snippet;
  j["date"] = x.date;
  j["internal_date"] = x.internal_date;
  j["is_unread"] = x.is_unread;
  j["is_starred"] = x.is_starred;
  j["has_attachments"] = x.has_attachments;
  j["thread_count"] = x.thread_count;
  j["summary"] = detail::opt_json<J>(x.summary);
  j["category"] = detail::opt_json<J>(x.category);
  j["labels"] = x.labels;
}

// A folder as a condition over the columns of `messages`. The parameter,
// when there is one, is always bound as ?9; it never enters the SQL text.
struct FolderFilter {
  std::string condition;
  std::optional<std::string> param;
};

// Fixed ids: inbox, unread, all, sent, drafts, starred, trash, snoozed;
// prefixes "label:", "project:", "cat:"; anything else lists the INBOX.
FolderFilter folder_filter(const std::string& folder);

}  // namespace db
