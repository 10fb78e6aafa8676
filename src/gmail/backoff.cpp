/*
 * Keeps a growing wait after rate-limit errors in two process-wide atomics: a failure sets the
 * deadline that backoff_refusal checks, and a success resets the growth.
 */
#include "gmail/backoff.h"

#include <algorithm>
#include <chrono>

#include "util/fmt.h"

namespace gmail {

std::atomic<int64_t> BACKOFF_UNTIL{0};
std::atomic<int64_t> BACKOFF_SECS{0};

int64_t now_secs() {
  auto s = std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
               .count();
  return s < 0 ? 0 : static_cast<int64_t>(s);
}

std::optional<std::string> backoff_refusal(int64_t now) {
  int64_t until = BACKOFF_UNTIL.load(std::memory_order_relaxed);
  if (now >= until) return std::nullopt;
  return util::fmt("[gmail-limit] Gmail laikinai riboja užklausas – kitas bandymas po {} s", until - now);
}

void backoff_after_failure(const std::string& error, int64_t now) {
  if (error.find("[gmail-limit]") == std::string::npos) return;
  // Each limit doubles the wait from a floor of 30, up to 900: 60, 120, 240, 480, then 900 instead
  // of 960.
  int64_t secs = std::min<int64_t>(std::max<int64_t>(BACKOFF_SECS.load(std::memory_order_relaxed), 30) * 2, 900);
  BACKOFF_SECS.store(secs, std::memory_order_relaxed);
  BACKOFF_UNTIL.store(now + secs, std::memory_order_relaxed);
}

// The deadline is left as it is; only the next limit starts again at 60 s.
void backoff_after_success() { BACKOFF_SECS.store(0, std::memory_order_relaxed); }

}  // namespace gmail
