#include "imap_acc/reconcile.h"

#include <algorithm>
#include <vector>

#include "db/db.h"
#include "imap_acc/ids.h"
#include "imap/imap_client.h"
#include "imap_acc/session.h"

namespace imap_acc {

namespace {

using Known = std::map<std::uint32_t, std::string>;

bool same_labels(std::vector<std::string> a, std::vector<std::string> b) {
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  return a == b;
}

// The stored rows as they are now: a row changed or dropped by one check
// is seen as such by the next.
struct Target {
  db::Db& store;
  std::string_view role;
  std::uint32_t validity;
  Known& known;
  db::SyncResult& result;

  Status set_flags(const imap::FetchItem& it) {
    if (!it.uid || !it.flags) return ok();
    auto stored = known.find(*it.uid);
    if (stored == known.end()) return ok();
    auto want = flag_labels(role, *it.flags);
    if (same_labels(want, split_labels(stored->second))) return ok();
    TB_TRY(store.set_labels(make_id(role, validity, *it.uid), want));
    stored->second = join_labels(want);
    ++result.changed;
    return ok();
  }

  Status drop(std::uint32_t uid) {
    TB_TRY(store.delete_message(make_id(role, validity, uid)));
    known.erase(uid);
    ++result.changed;
    return ok();
  }
};

std::string range_text(std::uint32_t lo, std::uint32_t hi, bool to_end) {
  return std::to_string(lo) + ":" + (to_end ? std::string("*") : std::to_string(hi));
}

// Flags and presence of the stored messages with UIDs from `lo` to `hi` (to
// the end with `to_end`), from one UID FETCH over the range.
Status check_range(imap::Client& session, Target& t, std::uint32_t lo, std::uint32_t hi, bool to_end) {
  auto items = session.uid_fetch(range_text(lo, hi, to_end), "(UID FLAGS)");
  if (!items.ok()) return err(items);
  std::vector<std::uint32_t> present;
  for (const auto& it : *items) {
    if (!it.uid) continue;
    present.push_back(*it.uid);
    TB_TRY(t.set_flags(it));
  }
  std::sort(present.begin(), present.end());
  std::vector<std::uint32_t> gone;
  auto end = to_end ? t.known.end() : t.known.upper_bound(hi);
  for (auto it = t.known.lower_bound(lo); it != end; ++it)
    if (!std::binary_search(present.begin(), present.end(), it->first)) gone.push_back(it->first);
  for (std::uint32_t uid : gone) TB_TRY(t.drop(uid));
  return ok();
}

std::vector<std::uint32_t> uids_of(const Known& known) {
  std::vector<std::uint32_t> out;
  out.reserve(known.size());
  for (const auto& [uid, labels] : known) out.push_back(uid);
  return out;
}

// Every stored message, a chunk of them per command.
Status check_all(imap::Client& session, Target& t, size_t chunk) {
  auto uids = uids_of(t.known);
  for (size_t i = 0; i < uids.size(); i += chunk) {
    size_t last = std::min(uids.size(), i + chunk) - 1;
    TB_TRY(check_range(session, t, uids[i], uids[last], last + 1 == uids.size()));
  }
  return ok();
}

// The newest stored messages every time, and the chunk of older ones below
// the last chunk checked; the folder's "sweep" moves down and starts again
// at the top once it has passed the oldest.
Status check_newest_and_a_chunk(imap::Client& session, Target& t, Folder& folder, size_t chunk) {
  auto uids = uids_of(t.known);
  const size_t window = uids.size() <= kReconcileWindow ? 0 : uids.size() - kReconcileWindow;
  TB_TRY(check_range(session, t, uids[window], uids.back(), true));
  if (window == 0) {
    folder.sweep = 0;
    return ok();
  }
  // The chunk ends below `sweep`, or below the newest messages.
  size_t end = window;
  if (folder.sweep != 0) end = std::min<size_t>(window, std::lower_bound(uids.begin(), uids.end(), folder.sweep) - uids.begin());
  if (end == 0) end = window;
  const size_t begin = end > chunk ? end - chunk : 0;
  TB_TRY(check_range(session, t, uids[begin], uids[end - 1], false));
  folder.sweep = begin == 0 ? 0 : uids[begin];
  return ok();
}

}  // namespace

std::uint64_t usable_modseq(imap::Client& session, const imap::MailboxInfo& box) {
  if (!box.highest_modseq || box.no_modseq || *box.highest_modseq == 0) return 0;
  if (!session.has_capability("CONDSTORE") && !session.has_capability("QRESYNC")) return 0;
  return *box.highest_modseq;
}

Status reconcile(imap::Client& session, db::Db& store, std::string_view role, std::uint32_t validity,
                 const imap::MailboxInfo& box, Known known, Folder& folder, db::SyncResult& result,
                 size_t chunk) {
  chunk = std::max<size_t>(chunk, 1);
  const std::uint64_t highest = usable_modseq(session, box);
  const std::uint64_t since = folder.modseq;
  folder.modseq = highest;
  if (known.empty()) return ok();
  Target t{store, role, validity, known, result};

  // Without mod-sequences, or with none known yet or one the server has
  // gone below (a restored folder), the stored messages are checked by UID.
  if (highest == 0) return check_newest_and_a_chunk(session, t, folder, chunk);
  if (since == 0 || since > highest) return check_all(session, t, chunk);

  const bool vanished = session.enabled("QRESYNC");
  // With QRESYNC an expunge moves the highest mod-sequence too.
  if (vanished && since == highest) return ok();
  auto changes = session.uid_fetch_changed(std::to_string(known.begin()->first) + ":*", "(UID FLAGS)", since, vanished);
  if (!changes.ok()) return err(changes);
  for (const auto& it : changes->items) TB_TRY(t.set_flags(it));
  if (!vanished) return check_newest_and_a_chunk(session, t, folder, chunk);
  // Ranges may overlap; a row goes once.
  std::vector<std::uint32_t> gone;
  for (const auto& [lo, hi] : changes->vanished)
    for (auto it = known.lower_bound(lo); it != known.end() && it->first <= hi; ++it) gone.push_back(it->first);
  std::sort(gone.begin(), gone.end());
  gone.erase(std::unique(gone.begin(), gone.end()), gone.end());
  for (std::uint32_t uid : gone) TB_TRY(t.drop(uid));
  return ok();
}

}  // namespace imap_acc
