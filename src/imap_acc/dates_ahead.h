#pragma once
// Arrival dates asked ahead of a fill's pages, a window of UIDs at a time.
//
// A server that keeps a cache of message fields beside its folder index
// (Dovecot does) writes a message's arrival date into that cache at the
// first command that asks for it, and each such write costs it the more the
// larger the folder: about 18 ms after every page of 50 at 100,000
// messages, while the same pages with their dates already cached cost it
// under a millisecond. Asking the dates of the next thousand UIDs in one
// command lets it write them once for twenty pages. Nothing read from the
// answer is used: each page still asks its own messages' dates.
#include <cstdint>
#include <optional>
#include <string>

namespace imap {
class Client;
}

namespace imap_acc {

inline constexpr std::uint32_t kDatesWindow = 1000;

// The window asked last, for one folder generation.
struct DatesAsked {
  std::string folder;
  std::uint32_t validity = 0;
  std::uint32_t from = 0;  // its lowest UID; 0: none asked yet
};

struct UidRange {
  std::uint32_t from = 0;
  std::uint32_t to = 0;
  bool operator==(const UidRange&) const = default;
};

// The UIDs to ask dates for before the page below `lowest` (exclusive) is
// fetched: the window below it, when the one asked last for this folder
// generation leaves less than a page of UIDs below it; none otherwise.
std::optional<UidRange> dates_window(const DatesAsked& asked, const std::string& folder, std::uint32_t validity,
                                     std::uint32_t lowest, std::uint32_t page);

// Asks the window's dates when one is due and remembers it; the answer and
// any failure are left alone (the page's own commands show a broken session).
void ask_dates_ahead(imap::Client& session, DatesAsked& asked, const std::string& folder, std::uint32_t validity,
                     std::uint32_t lowest, std::uint32_t page);

}  // namespace imap_acc
