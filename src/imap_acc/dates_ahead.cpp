#include "imap_acc/dates_ahead.h"

#include "imap/imap_client.h"

namespace imap_acc {

std::optional<UidRange> dates_window(const DatesAsked& asked, const std::string& folder, std::uint32_t validity,
                                     std::uint32_t lowest, std::uint32_t page) {
  if (lowest <= 1 || page == 0) return std::nullopt;
  const std::uint32_t to = lowest - 1;
  const bool same = asked.from != 0 && asked.folder == folder && asked.validity == validity;
  // Still a page of asked UIDs below: nothing to ask. (A window asked from
  // further down, as after a gap, counts too.)
  if (same && asked.from <= to && to - asked.from >= page) return std::nullopt;
  if (same && asked.from == 1 && asked.from <= to) return std::nullopt;
  const std::uint32_t from = to > kDatesWindow ? to - kDatesWindow + 1 : 1;
  return UidRange{from, to};
}

void ask_dates_ahead(imap::Client& session, DatesAsked& asked, const std::string& folder, std::uint32_t validity,
                     std::uint32_t lowest, std::uint32_t page) {
  auto window = dates_window(asked, folder, validity, lowest, page);
  if (!window) return;
  (void)session.uid_fetch(std::to_string(window->from) + ":" + std::to_string(window->to), "(UID INTERNALDATE)");
  asked = DatesAsked{folder, validity, window->from};
}

}  // namespace imap_acc
