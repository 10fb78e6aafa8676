/*
 * Turns epoch milliseconds into local time text; today() is the same conversion applied to
 * now_ms().
 */
#include "ai/local_time.h"

#include <ctime>

#include "ai/usage.h"

namespace ai {

std::string local_time(int64_t ms, const char* format) {
  // Rounds down before 1970 too: -1 ms gives second -1, not 0.
  const int64_t secs = ms >= 0 ? ms / 1000 : -((-(ms + 1)) / 1000) - 1;
  const std::time_t t = static_cast<std::time_t>(secs);
  std::tm tm{};
  if (!localtime_r(&t, &tm)) return "";
  char buf[64];
  const std::size_t n = std::strftime(buf, sizeof buf, format, &tm);
  return std::string(buf, n);
}

std::string today() { return local_time(now_ms(), "%Y-%m-%d"); }

}  // namespace ai
