/*
 * Words the meeting reminder from the start time and the current time, both in epoch milliseconds.
 */
#include "sync/reminder_text.h"

#include <cmath>
#include <ctime>

#include "util/fmt.h"

namespace mailsync {

std::string local_hh_mm(int64_t ms) {
  // Division truncates towards zero: -1 ms gives 0, and the correction makes it -1, the second
  // that holds the instant.
  int64_t secs = ms / 1000 - ((ms % 1000 < 0) ? 1 : 0);  // floor
  std::time_t t = static_cast<std::time_t>(secs);
  std::tm tm{};
  if (!localtime_r(&t, &tm)) return "";
  char buf[16];
  if (std::strftime(buf, sizeof buf, "%H:%M", &tm) == 0) return "";
  return buf;
}

Notice reminder_notice(const std::string& summary, const std::string& location, int64_t start_ms,
                       int64_t now_ms) {
  // 90 s ahead rounds to 2 minutes; under 30 s, or already begun, counts as starting now.
  double minutes = std::round(static_cast<double>(start_ms - now_ms) / 60000.0);
  Notice n;
  n.title = minutes < 1 ? util::fmt("Prasideda: {}", summary)
                        : util::fmt("Po {} min.: {}", static_cast<int64_t>(minutes), summary);
  std::string at = local_hh_mm(start_ms);
  n.body = location.empty() ? at : util::fmt("{} · {}", at, location);
  return n;
}

}  // namespace mailsync
