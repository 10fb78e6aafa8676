#include <algorithm>
#include <optional>
#include <unordered_set>

#include "gmail/bulk.h"
#include "gmail/fill.h"
#include "gmail/sync.h"

namespace gmail {
namespace {

struct Listing {
  const char* query;
  uint32_t max;
  const char* paged;  // the folder whose pages continue below it, if any
};

// In this order: inbox, sent, drafts, starred, trash, unread inbox.
constexpr Listing kListings[] = {
    {"in:inbox", 200, "inbox"}, {"in:sent", 60, "sent"},     {"in:drafts", 30, "drafts"},
    {"is:starred", 60, "starred"}, {"in:trash", 30, "trash"}, {"in:inbox is:unread", 500, nullptr},
};
enum { kInbox, kSent, kDrafts, kStarred, kTrash, kUnread };

// Stored drafts are pruned only when the drafts listing came back short of
// its maximum, so that it surely holds every draft on the server.
constexpr size_t kDraftPruneMax = 29;
// The inbox is trimmed only when the listing is long enough to mark a date.
constexpr size_t kInboxTrimMin = 10;

}  // namespace

Result<db::SyncResult> full_sync(db::Db& store, const GmailApi& api) {
  TB_ASSIGN(std::string history_id, api.profile_history_id());

  std::vector<std::string> lists[6];
  std::unordered_set<std::string> sets[6];
  for (int i = 0; i < 6; ++i) {
    TB_ASSIGN(lists[i], api.list_ids(std::string(kListings[i].query), std::nullopt, kListings[i].max));
    sets[i] = {lists[i].begin(), lists[i].end()};
  }

  std::vector<std::string> all;
  std::unordered_set<std::string> seen;
  for (const auto& l : lists)
    for (const auto& id : l)
      if (seen.insert(id).second) all.push_back(id);
  for (const auto& id : pending_ids(store, kPendingFetch))
    if (seen.insert(id).second) all.push_back(id);
  std::vector<std::string> stored_before;
  for (const auto& id : all)
    if (store.exists(id)) stored_before.push_back(id);

  // What failed to arrive is fetched again by the next syncs.
  std::vector<std::string> fetch_failed;
  TB_ASSIGN(auto fetched, fetch_missing(store, api, all, false, &fetch_failed));
  uint64_t changed = fetched.size();

  // The older pages of each listed folder continue below its listing; what
  // was known of other folders' pages may have gaps since the history ended.
  TB_TRY(store.drop_paging_marks());
  for (int i = 0; i < 6; ++i) {
    if (!kListings[i].paged) continue;
    TB_ASSIGN(auto dates, store.dates_of(lists[i]));
    if (auto mark = mark_after_listing(lists[i], kListings[i].max, dates))
      TB_TRY(store.set_paging_mark(kListings[i].paged, *mark));
  }

  for (const auto& id : stored_before) {
    std::vector<std::string> add, remove;
    if (sets[kInbox].count(id)) {
      add.push_back("INBOX");
      (sets[kUnread].count(id) ? add : remove).push_back("UNREAD");
    }
    if (sets[kStarred].count(id)) add.push_back("STARRED");
    if (sets[kTrash].count(id)) {
      add.push_back("TRASH");
      remove.push_back("INBOX");
    }
    auto before = store.labels_of(id);
    TB_TRY(store.modify_message_labels(id, add, remove));
    if (store.labels_of(id) != before) ++changed;
  }

  if (lists[kInbox].size() >= kInboxTrimMin) {
    std::optional<int64_t> oldest;
    for (const auto& id : lists[kInbox]) {
      auto m = store.get(id);
      if (!m.ok() || !m.value()) continue;
      int64_t d = m.value()->internal_date;
      oldest = oldest ? std::min(*oldest, d) : d;
    }
    if (oldest) {
      TB_ASSIGN(auto inbox, store.ids_with_label_dates("INBOX"));
      for (const auto& [id, date] : inbox) {
        if (sets[kInbox].count(id) || date < *oldest) continue;
        TB_TRY(store.modify_message_labels(id, {}, {"INBOX"}));
        ++changed;
      }
    }
  }

  if (lists[kDrafts].size() <= kDraftPruneMax) {
    TB_ASSIGN(auto drafts, store.ids_with_label_dates("DRAFT"));
    for (const auto& [id, date] : drafts) {
      if (sets[kDrafts].count(id)) continue;
      TB_TRY(store.delete_message(id));
      ++changed;
    }
  }

  TB_TRY(set_pending_ids(store, kPendingFetch, fetch_failed));
  TB_TRY(store.set_setting("history_id", history_id));
  return db::SyncResult{changed, {}, true};
}

}  // namespace gmail
