#pragma once
// Filling older pages of a folder from the server into the store.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "db/db.h"
#include "gmail/sync_api.h"
#include "util/result.h"

namespace gmail {

// The Gmail listing of a folder id of the interface; nothing for folders the
// server has no listing for (snoozed, scheduled, categories, projects).
struct FolderListing {
  std::string query;  // empty: no query
  std::optional<std::string> label_id;
};
std::optional<FolderListing> gmail_listing(const std::string& folder, std::optional<int64_t> before);

// The list folder whose paging mark a folder id keeps ("inbox" for "unread").
std::string paging_folder(const std::string& folder);
// The second after the one `ms` lies in.
int64_t second_after(int64_t ms);
// The paging mark after a listing of at most `max` ids, the newest of the
// folder below some point, was stored (`dates`: the dates of its stored
// ids): below the second of the oldest, whose other messages may not have
// been listed; the start of the folder when the listing was short; none
// when none of a full listing is stored.
std::optional<db::PagingMark> mark_after_listing(const std::vector<std::string>& ids, uint32_t max,
                                                 const std::map<std::string, int64_t>& dates);

// With `before`, the next page of the folder below its paging mark (db.h):
// lists up to `max` ids, fetches those not stored and moves the mark below
// them; gives how many messages the page brought into the list (stored
// before or now), 0 when there was nothing older. Without `before`, or
// while the folder has no mark, the folder's newest page, the mark made
// when there is none: gives how many it stored (with a mark) or brought
// into the list (without one).
Result<uint64_t> fill_folder(db::Db& store, const GmailApi& api, const std::string& folder,
                             std::optional<int64_t> before, uint32_t max);

}  // namespace gmail
