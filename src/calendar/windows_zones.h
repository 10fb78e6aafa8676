/*
 * A fixed table that `iana()` scans from the top, once neither the whole TZID nor its last two
 * path parts is a known zone; the first match wins.
 */
#pragma once
// Windows time-zone names as Microsoft calendar servers send them in TZID,
// with the IANA zone each stands for, in search order.
#include <string_view>

namespace calendar {

// Both views point at string literals, so rows stay valid for the whole run.
struct WindowsZone {
  // Compared whole, ignoring ASCII case, after outer blanks and quotes are stripped.
  std::string_view windows;
  // Returned without a `known_zone` check, so `find_zone` can still give null for it.
  std::string_view iana;
};

// For example, "pacific standard time" passes both database lookups unmatched and gives
// "America/Los_Angeles" here.
inline constexpr WindowsZone WINDOWS_ZONES[] = {
    {"FLE Standard Time", "Europe/Vilnius"},
    {"GTB Standard Time", "Europe/Athens"},
    {"E. Europe Standard Time", "Europe/Chisinau"},
    {"Kaliningrad Standard Time", "Europe/Kaliningrad"},
    {"Belarus Standard Time", "Europe/Minsk"},
    {"Russian Standard Time", "Europe/Moscow"},
    {"W. Europe Standard Time", "Europe/Berlin"},
    {"Central Europe Standard Time", "Europe/Budapest"},
    {"Central European Standard Time", "Europe/Warsaw"},
    {"Romance Standard Time", "Europe/Paris"},
    {"GMT Standard Time", "Europe/London"},
    {"Greenwich Standard Time", "Atlantic/Reykjavik"},
    {"UTC", "UTC"},
    {"Coordinated Universal Time", "UTC"},
    {"Turkey Standard Time", "Europe/Istanbul"},
    {"Israel Standard Time", "Asia/Jerusalem"},
    {"Arabian Standard Time", "Asia/Dubai"},
    {"India Standard Time", "Asia/Kolkata"},
    {"China Standard Time", "Asia/Shanghai"},
    {"Tokyo Standard Time", "Asia/Tokyo"},
    {"AUS Eastern Standard Time", "Australia/Sydney"},
    {"Eastern Standard Time", "America/New_York"},
    {"Central Standard Time", "America/Chicago"},
    {"Mountain Standard Time", "America/Denver"},
    {"Pacific Standard Time", "America/Los_Angeles"},
};

}  // namespace calendar
