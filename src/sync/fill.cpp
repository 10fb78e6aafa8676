/*
 * Maps the interface's folder ids to server listings and pulls in mail the store lacks. For Gmail,
 * fill_folder gets a query or label from gmail_listing, lists the ids and hands them to
 * fetch_missing; an error from either call ends it. For IMAP only the folder's role is worked out
 * here.
 */
#include "sync/fill.h"

#include <map>

#include "sync/bulk.h"
#include "util/fmt.h"

namespace mailsync {
namespace {

std::string trim_spaces(const std::string& s) {
  const char* ws = " \t\r\n\f\v";
  auto b = s.find_first_not_of(ws);
  if (b == std::string::npos) return "";
  auto e = s.find_last_not_of(ws);
  return s.substr(b, e - b + 1);
}

}  // namespace

std::optional<FolderListing> gmail_listing(const std::string& folder, std::optional<int64_t> before) {
  static const std::map<std::string, std::string> queries = {
      {"all", "-in:trash -in:spam -in:drafts"},
      {"sent", "in:sent"},
      {"inbox", "in:inbox"},
      {"unread", "in:inbox"},
      {"trash", "in:trash"},
      {"drafts", "in:drafts"},
      {"starred", "is:starred"},
  };
  FolderListing l;
  if (folder.rfind("label:", 0) == 0) {
    // Skips the 6 characters of the prefix: "label:Work" gives the id "Work" and leaves the query
    // empty.
    l.label_id = folder.substr(6);
  } else if (auto it = queries.find(folder); it != queries.end()) {
    l.query = it->second;
  } else {
    return std::nullopt;
  }
  // Milliseconds become whole seconds: "inbox" with 1700000000999 gives "in:inbox
  // before:1700000000". A label has no query, so trimming removes the space left in front.
  if (before) l.query = trim_spaces(util::fmt("{} before:{}", l.query, *before / 1000));
  return l;
}

std::optional<std::string> imap_fill_role(const std::string& folder) {
  if (folder == "all") return "archive";
  if (folder == "unread") return "inbox";
  if (folder == "inbox" || folder == "sent" || folder == "trash" || folder == "drafts") return folder;
  return std::nullopt;
}

Result<uint64_t> fill_folder(db::Db& store, const GmailApi& api, const std::string& folder,
                             std::optional<int64_t> before, uint32_t max) {
  auto listing = gmail_listing(folder, before);
  // A folder without a listing is no error; it counts as nothing stored.
  if (!listing) return uint64_t{0};
  std::optional<std::string> query;
  if (!listing->query.empty()) query = listing->query;
  TB_ASSIGN(auto ids, api.list_ids(query, listing->label_id, max));
  TB_ASSIGN(auto stored, fetch_missing(store, api, ids, false));
  return static_cast<uint64_t>(stored.size());
}

}  // namespace mailsync
