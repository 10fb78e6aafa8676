#pragma once
// Local dates and times for the prompts.
#include <cstdint>
#include <string>

namespace ai {

// Milliseconds since the epoch as local time in a strftime form; "" for a
// time the system cannot represent.
std::string local_time(int64_t ms, const char* format);
// Today's local date, "%Y-%m-%d".
std::string today();

}  // namespace ai
