#pragma once
// Zones that exist only inside an invitation: a TZID that is neither an IANA
// name nor a Windows name, sent with its own VTIMEZONE block (custom names,
// or display names such as "(UTC-05:00) Eastern Time (US & Canada)"). The
// block's STANDARD and DAYLIGHT observances give the offset in force.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calendar/when.h"

namespace calendar {

// The block among `timezones` whose TZID is `tzid` (quotes and blanks
// around either ignored).
const std::string* vtimezone_for(const std::vector<std::string>& timezones, std::string_view tzid);

// The UTC offset the block gives the wall-clock time `dt`. A repeated hour
// takes the earlier instant's offset, a skipped hour the offset before the
// gap. Observances repeat by yearly rules of BYMONTH with BYDAY ("-1SU",
// "2SU", "SU" with BYMONTHDAY 8-14 is not read) or stand once at their
// DTSTART and RDATEs; nothing when the block gives no usable observance.
std::optional<std::chrono::seconds> vtimezone_offset(std::string_view block, Wall dt);

}  // namespace calendar
