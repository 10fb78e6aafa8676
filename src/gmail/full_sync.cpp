#include <algorithm>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "gmail/bulk.h"
#include "gmail/fill.h"
#include "gmail/sync.h"
#include "util/fmt.h"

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

// Reads the labels of every message in `stored` (id and labels before)
// again, deleting those the server no longer has; gives `changed` plus the
// messages whose labels changed or that went. A read that failed is tried
// by the next syncs; more failures than they keep end the run, so that the
// history id is not taken past changes never read.
Result<uint64_t> relabel_every_stored(db::Db& store, const GmailApi& api,
                                      const std::vector<std::pair<std::string, std::string>>& stored,
                                      uint64_t changed, std::vector<std::string>& failed) {
  std::vector<std::string> ids;
  ids.reserve(stored.size());
  for (const auto& [id, labels] : stored) ids.push_back(id);
  TB_TRY(refresh_labels(store, api, ids, &failed));
  if (failed.size() > kPendingMax)
    return err(util::fmt("Gmail klaida: nepavyko perskaityti {} laiškų žymių, sinchronizuosime iš naujo vėliau.",
                         failed.size()));
  TB_ASSIGN(auto now, store.ids_with_prefix(""));
  std::unordered_map<std::string, std::string> after(now.begin(), now.end());
  for (const auto& [id, labels] : stored) {
    auto it = after.find(id);
    if (it == after.end() || it->second != labels) ++changed;
  }
  return changed;
}

}  // namespace

Result<db::SyncResult> full_sync(db::Db& store, const GmailApi& api, FullSyncFrom from) {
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
  // After an expired history every stored message may have changed or gone
  // meanwhile, listed or not; their labels as they were before the re-read.
  std::vector<std::pair<std::string, std::string>> every_stored;
  if (from == FullSyncFrom::expired_history) {
    TB_ASSIGN(every_stored, store.ids_with_prefix(""));
  }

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

  std::vector<std::string> labels_failed;
  if (from == FullSyncFrom::expired_history) {
    TB_ASSIGN(changed, relabel_every_stored(store, api, every_stored, changed, labels_failed));

    stored_before.clear();  // read from the server just now; the listings would add nothing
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
  if (from == FullSyncFrom::expired_history) TB_TRY(set_pending_ids(store, kPendingLabels, labels_failed));
  TB_TRY(store.set_setting("history_id", history_id));
  return db::SyncResult{changed, {}, true};
}

}  // namespace gmail
