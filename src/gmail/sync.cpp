#include "gmail/sync.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <unordered_set>

#include "gmail/bulk.h"
#include "util/text.h"

namespace gmail {
namespace {

bool has_label(const std::string& labels, const std::string& want) {
  size_t start = 0;
  while (start <= labels.size()) {
    size_t end = labels.find(',', start);
    if (end == std::string::npos) end = labels.size();
    if (labels.compare(start, end - start, want) == 0) return true;
    start = end + 1;
  }
  return false;
}

Result<db::SyncResult> apply_history(db::Db& store, const GmailApi& api, const History& h,
                                 const std::string& address) {
  std::unordered_set<std::string> deleted;
  for (const auto& id : h.deleted) {
    if (!deleted.insert(id).second) continue;
    TB_TRY(store.delete_message(id));
  }

  std::unordered_set<std::string> added_set;
  std::vector<std::string> added;
  for (const auto& [id, labels] : h.added) {
    if (deleted.count(id) || !added_set.insert(id).second) continue;
    added.push_back(id);
  }
  // Those whose fetch failed in an earlier sync come again.
  for (const auto& id : pending_ids(store, kPendingFetch))
    if (!deleted.count(id) && added_set.insert(id).second) added.push_back(id);
  // One stored meanwhile (by a folder fill, a search, or a sync that ended
  // before it saved its position) is not fetched again, so the labels it got
  // since are read again; otherwise the history id would move past them.
  std::vector<std::string> relabel;
  for (const auto& id : added)
    if (store.exists(id)) relabel.push_back(id);
  std::vector<std::string> fetch_failed;
  TB_ASSIGN(auto fetched, fetch_missing(store, api, added, false, &fetch_failed));
  std::unordered_set<std::string> fresh;
  for (const auto& m : fetched) fresh.insert(m.id);

  db::SyncResult out;
  std::string own = util::text::lower(address);
  for (const auto& m : fetched) {
    if (!has_label(m.labels, "INBOX") || !has_label(m.labels, "UNREAD")) continue;
    if (util::text::lower(m.from_addr).find(own) != std::string::npos) continue;
    out.new_mail.push_back({m.thread_id, m.from_addr, m.subject});
  }

  // A message fetched just now came with its labels of now.
  for (const auto& id : h.label_changed)
    if (!deleted.count(id) && !fresh.count(id)) relabel.push_back(id);
  for (const auto& id : pending_ids(store, kPendingLabels))
    if (!deleted.count(id) && !fresh.count(id)) relabel.push_back(id);
  std::vector<std::string> labels_failed;
  TB_ASSIGN(uint64_t refreshed, refresh_labels(store, api, relabel, &labels_failed));

  // The history id moves past what failed only once it is written down.
  TB_TRY(set_pending_ids(store, kPendingFetch, fetch_failed));
  TB_TRY(set_pending_ids(store, kPendingLabels, labels_failed));
  TB_TRY(store.set_setting("history_id", h.history_id));
  out.changed = deleted.size() + fetched.size() + refreshed;
  out.full = false;
  return out;
}

}  // namespace

Result<db::SyncResult> sync_gmail(db::Db& store, const GmailApi& api, const std::string& address) {
  std::string start = store.get_setting("history_id").value_or("");
  if (start.empty()) return full_sync(store, api);
  TB_ASSIGN(auto h, api.history(start));
  if (h.expired) return full_sync(store, api, FullSyncFrom::expired_history);
  return apply_history(store, api, h, address);
}

}  // namespace gmail
