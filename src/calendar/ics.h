#pragma once
// Reading the one event of an iCalendar invitation (a small line-oriented
// reader for invitations, not a general iCalendar library).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calendar/when.h"

namespace calendar {

struct Attendee {
  std::string email;     // lower-case, always holds "@"
  std::string name;      // CN, or empty
  std::string partstat;  // upper-cased, "NEEDS-ACTION" by default
  bool operator==(const Attendee&) const = default;
};

struct Invite {
  std::string method = "PUBLISH";
  std::string uid;
  int64_t sequence = 0;
  std::string summary;
  std::string description;
  std::string location;
  std::string organizer;
  std::string organizer_name;
  std::vector<Attendee> attendees;
  std::string status;
  When start;
  When end;
  std::vector<std::string> recurrence;  // RRULE, RDATE and EXDATE lines for Google Calendar
  std::vector<std::string> time_lines;  // DTSTART, DTEND, DURATION, ORGANIZER, RECURRENCE-ID as written
  std::vector<std::string> timezones;   // whole VTIMEZONE blocks, lines joined by CRLF
  // Set when the event is one occurrence of a series (RECURRENCE-ID): the
  // occurrence's original start. An occurrence is a meeting of its own.
  std::optional<When> recurrence_id;
  int64_t dtstamp_ms = 0;  // DTSTAMP; 0 when absent or unreadable
  // Not read from the text: set by the loader for an invitation that names
  // no organizer, which is a meeting of its own message only; its event in
  // Google Calendar carries this key in its UID (see calendar_uid).
  std::string own_key;

  // The key that tells an occurrence apart from its series ("" for the series).
  std::string occurrence_key() const;
};

// Texts longer than this are not read at all.
inline constexpr size_t MAX_ICS_BYTES = 4 * 1024 * 1024;

// The text with its folded lines joined (CRLF between lines), octet by
// octet: a sender may fold inside a multibyte letter, so this comes before
// the bytes are read as text.
std::string unfold_lines(std::string_view bytes);

// Nothing when there is no complete event, or the chosen one lacks a UID or
// a readable DTSTART. The same text always gives the same result.
std::optional<Invite> parse(std::string_view text);

// The address of a calendar user value: "mailto:" dropped, lower-cased.
std::string mailto(std::string_view value);
// A TEXT value with its backslash escapes resolved.
std::string unescape(std::string_view value);
// A DURATION value; nothing when unreadable (months and years included).
std::optional<Span> parse_duration(std::string_view value);

}  // namespace calendar
