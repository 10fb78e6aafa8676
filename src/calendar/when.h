#pragma once
// The start or end of an invitation: an all-day date, or a wall-clock time
// that is UTC, bound to an IANA zone, or floating (read in the computer's
// zone).
#include <date/date.h>

#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>

#include "calendar/prop.h"

namespace calendar {

using Wall = date::local_time<std::chrono::milliseconds>;
using Span = std::chrono::milliseconds;

struct Date {
  date::year_month_day ymd{date::year{1970}, date::month{1}, date::day{1}};
  bool operator==(const Date&) const = default;
};

struct DateTime {
  Wall dt;
  bool utc = false;
  std::optional<std::string> tz;  // a known zone name; absent with utc or when floating
  bool operator==(const DateTime&) const = default;
};

struct When {
  std::variant<Date, DateTime> v;

  bool all_day() const { return std::holds_alternative<Date>(v); }
  bool operator==(const When&) const = default;

  // A date moves by the whole days of the span, at least one.
  static When add(const When& when, Span span);
  static int64_t to_ms(const When& when);
  // The "start" or "end" object of a Google Calendar event.
  static nlohmann::json google(const When& when);
};

std::optional<When> parse_when(const Prop& prop);

// A wall-clock time in the computer's zone. A repeated hour gives the earlier
// instant; a skipped hour takes the offset in force before the gap.
int64_t local_ms(Wall dt);

}  // namespace calendar
