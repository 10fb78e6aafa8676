/*
 * Keeps, for each paged folder, the UID below which older mail is still to be fetched and the date
 * down to which the list shows. paging_mark returns the stored mark while its generation is
 * current; otherwise it looks from the top for the first UID not stored, saves a mark there and
 * reads it back. Reads and writes both go through paging_folder, so they meet under one key.
 */
#include "imap_acc/paging.h"

#include <algorithm>

#include "imap_acc/ids.h"
#include "imap/imap_client.h"
#include "imap_acc/sync.h"

namespace imap_acc {

namespace {

// The oldest date of the stored messages among `uids`; `none` when none is stored.
Result<std::int64_t> oldest_date(db::Db& store, std::string_view role, std::uint32_t validity,
                                 const std::vector<std::uint32_t>& uids, std::int64_t none) {
  TB_ASSIGN(auto dates, store.dates_of(make_ids(role, validity, uids)));
  std::int64_t out = none;
  for (const auto& [id, date] : dates) out = std::min(out, date);
  return out;
}

}  // namespace

std::string paging_folder(std::string_view role) { return role == "archive" ? "all" : std::string(role); }

// Not a plain inverse of paging_folder: "unread" and "inbox" both lead to the inbox, while
// "archive", a role and not a list folder, gives nothing.
std::optional<std::string> fill_role(std::string_view folder) {
  if (folder == "all") return "archive";
  if (folder == "unread") return "inbox";
  if (folder == "inbox" || folder == "sent" || folder == "trash" || folder == "drafts") return std::string(folder);
  return std::nullopt;
}

Status mark_below(db::Db& store, std::string_view role, std::uint32_t validity, std::int64_t floor_before,
                  const std::vector<std::uint32_t>& page, bool reached_start) {
  db::PagingMark mark{validity, 0, db::kNoFloor};
  if (!reached_start) {
    mark.below = page.empty() ? 0 : *std::min_element(page.begin(), page.end());
    // `floor_before` caps the result, so the floor never rises: with 900 before and page dates 950
    // and 870 it becomes 870, with 950 and 920 it stays 900.
    TB_ASSIGN(mark.floor, oldest_date(store, role, validity, page, floor_before));
    mark.floor = std::min(mark.floor, floor_before);
  }
  return store.set_paging_mark(paging_folder(role), mark);
}

Result<db::PagingMark> paging_mark(imap::Client& session, db::Db& store, std::string_view role,
                                   std::uint32_t validity, std::uint32_t top) {
  TB_ASSIGN(auto mark, store.paging_mark(paging_folder(role)));
  // UIDs of another generation name other messages, so such a mark is not used.
  if (mark && mark->generation == validity) return *mark;
  TB_ASSIGN(auto known, known_uids(store, role, validity));
  // The folder's UIDs from the top down, in windows four times wider each
  // time, up to the first one not stored.
  std::vector<std::uint32_t> above;
  std::optional<std::uint32_t> gap;
  std::uint64_t hi = top, width = 1000;
  while (hi >= 1 && !gap) {
    // While no gap is found, a `top` of 10000 gives the windows 9001:10000, 5001:9000 and 1:5000.
    // The test keeps the unsigned subtraction from wrapping.
    const std::uint64_t lo = hi > width ? hi - width + 1 : 1;
    TB_ASSIGN(auto found, session.uid_search({imap::raw("UID"), imap::raw(std::to_string(lo) + ":" + std::to_string(hi))}));
    std::vector<std::uint32_t> window;
    for (std::uint32_t u : found)
      if (u >= lo && u <= hi) window.push_back(u);
    std::sort(window.begin(), window.end(), std::greater<>());
    for (std::uint32_t u : window) {
      if (!known.count(u)) {
        gap = u;
        break;
      }
      above.push_back(u);
    }
    if (lo == 1) break;
    hi = lo - 1;
    width *= 4;
  }
  if (!gap) {
    TB_TRY(mark_below(store, role, validity, db::kNoFloor, above, true));
  } else if (above.empty()) {
    // Not even the newest message is stored: the pages start at the top.
    TB_TRY(store.set_paging_mark(paging_folder(role), {validity, std::int64_t{*gap} + 1,
                                                       std::numeric_limits<std::int64_t>::max()}));
  } else {
    // With 50, 49 and 47 stored and 45 the first one missing, the mark lies below 47.
    TB_TRY(mark_below(store, role, validity, std::numeric_limits<std::int64_t>::max(), above, false));
  }
  TB_ASSIGN(auto made, store.paging_mark(paging_folder(role)));
  return made.value_or(db::PagingMark{validity, 0, db::kNoFloor});
}

}  // namespace imap_acc
