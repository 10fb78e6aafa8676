#pragma once
// Time zones of invitations over the system's time-zone database. Zone
// names from invitations are only looked up in the loaded list of names;
// none of them ever becomes part of a file path.
#ifndef USE_OS_TZDB
#define USE_OS_TZDB 1  // as the system library is built
#endif
#include <date/tz.h>

#include <optional>
#include <string>
#include <string_view>

namespace calendar {

// A zone or link name of the database, compared exactly.
bool known_zone(std::string_view name);
// The zone of a known name, else null.
const date::time_zone* find_zone(std::string_view name);

// The computer's zone (UTC when the system names none that is known).
const date::time_zone* local_zone();
// The zone the TZ variable names, when it names a known one: the computer's
// zone then, before the system's own setting.
const date::time_zone* tz_variable_zone();
// Tests fix the computer's zone; an empty name returns to the system's.
// The name must be a known zone.
void pin_local_zone(std::string_view name);

// The IANA zone for a TZID value: a known name, the last two parts of a
// vendor-prefixed one, or a Windows name from the fixed table.
std::optional<std::string> iana(std::string_view name);

}  // namespace calendar
