#include "gmail/fill.h"

#include <algorithm>
#include <map>

#include "gmail/bulk.h"
#include "util/fmt.h"
#include "util/text.h"

namespace gmail {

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
    l.label_id = folder.substr(6);
  } else if (auto it = queries.find(folder); it != queries.end()) {
    l.query = it->second;
  } else {
    return std::nullopt;
  }
  if (before) l.query = util::text::trim_ascii(util::fmt("{} before:{}", l.query, *before / 1000));
  return l;
}

std::string paging_folder(const std::string& folder) { return folder == "unread" ? "inbox" : folder; }

int64_t second_after(int64_t ms) { return (ms >= 0 ? ms / 1000 : -((999 - ms) / 1000)) + 1; }

std::optional<db::PagingMark> mark_after_listing(const std::vector<std::string>& ids, uint32_t max,
                                                 const std::map<std::string, int64_t>& dates) {
  if (ids.size() < max) return db::PagingMark{0, 0, db::kNoFloor};
  if (dates.empty()) return std::nullopt;
  int64_t oldest = dates.begin()->second;
  for (const auto& [id, date] : dates) oldest = std::min(oldest, date);
  const int64_t below = second_after(oldest);
  return db::PagingMark{0, below, below * 1000};
}

namespace {

// Listings of one fill; each goes below the one before, or, while a single
// second holds a whole listing, asks four times as many.
constexpr int kFillRounds = 8;

}  // namespace

Result<uint64_t> fill_folder(db::Db& store, const GmailApi& api, const std::string& folder,
                             std::optional<int64_t> before, uint32_t max) {
  if (!gmail_listing(folder, std::nullopt)) return uint64_t{0};
  const std::string key = paging_folder(folder);
  TB_ASSIGN(auto mark, store.paging_mark(key));
  // Without a bound, the folder's newest page: what it lacks is fetched, the
  // mark made when there is none yet and otherwise left where it is.
  const bool newest = !before || !mark;
  if (!newest && mark->below <= 0) return uint64_t{0};
  std::optional<int64_t> below;  // seconds; none: from the newest
  if (!newest) below = mark->below;
  uint32_t ask = max;
  for (int round = 0; round < kFillRounds && ask > 0; ++round) {
    auto listing = gmail_listing(folder, below ? std::optional<int64_t>(*below * 1000) : std::nullopt);
    std::optional<std::string> query;
    if (!listing->query.empty()) query = listing->query;
    TB_ASSIGN(auto ids, api.list_ids(query, listing->label_id, ask));
    std::vector<std::string> failed;
    TB_ASSIGN(auto stored, fetch_missing(store, api, ids, false, &failed));
    // A message of the page still missing keeps the mark where it is: the
    // next fill asks the same page again.
    if (!failed.empty()) return static_cast<uint64_t>(stored.size());
    if (newest && mark) return static_cast<uint64_t>(stored.size());
    TB_ASSIGN(auto dates, store.dates_of(ids));
    auto made = mark_after_listing(ids, ask, dates);
    if (!made) return uint64_t{0};  // gone since they were listed
    const db::PagingMark next = *made;
    if (next.below > 0 && below && next.below >= *below) {
      ask = ask > 0x3FFFFFFFu ? ask : ask * 4;
      continue;
    }
    TB_TRY(store.set_paging_mark(key, next));
    // What the page brought into the list: its messages from the new floor
    // on, the ones stored before among them as well.
    uint64_t reached = 0;
    for (const auto& [id, date] : dates)
      if (date >= next.floor) ++reached;
    if (reached > 0 || next.below <= 0) return reached;
    below = next.below;
  }
  return uint64_t{0};
}

}  // namespace gmail
