/*
 * Paces requests with a bucket of units and a cap on how many are in flight, both guarded by mu_.
 * A caller pairs each start() with one finish(): start() waits out the hold, then the cap, then
 * the bucket, and finish() turns the answer's latency and outcome into the rate and the smoothed
 * latency from which bound() derives the cap.
 */
#include "gmail/pacer.h"

#include <algorithm>
#include <cmath>

namespace gmail {

namespace {

// Weight of the newest latency in the smoothed one.
constexpr double kLatencyWeight = 0.2;
// Requests in flight beyond what the rate needs at the smoothed latency,
// for the answers that take longer than it.
constexpr double kHeadroom = 1.5;
// In flight before any answer has been seen.
constexpr size_t kFirstBound = 2;

}  // namespace

Pacer::Pacer(PaceSettings settings)
    : settings_(settings),
      rate_(settings.units_per_second),
      tokens_(settings.burst_units),
      refilled_(Clock::now()) {}

void Pacer::refill(Clock::time_point now) {
  const double seconds = std::chrono::duration<double>(now - refilled_).count();
  tokens_ = std::min(settings_.burst_units, tokens_ + seconds * rate_);
  refilled_ = now;
}

// Needs mu_ held. At 230 units a second, 5 a request and 0.2 s of latency: 46 * 0.2 * 1.5 = 13.8,
// rounded up to 14, plus 1 gives 15.
size_t Pacer::bound() const {
  if (latency_s_ <= 0) return std::min(kFirstBound, settings_.most_in_flight);
  const double needed = rate_ / settings_.units_per_request * latency_s_ * kHeadroom;
  const auto n = static_cast<size_t>(std::ceil(needed)) + 1;
  return std::clamp<size_t>(n, 1, std::max<size_t>(1, settings_.most_in_flight));
}

void Pacer::start() {
  std::unique_lock lock(mu_);
  // Each wait gives up the mutex, so every condition is tested afresh after it.
  for (;;) {
    const auto now = Clock::now();
    if (now < held_until_) {
      changed_.wait_until(lock, held_until_);
      continue;
    }
    if (in_flight_ >= bound()) {
      changed_.wait(lock);
      continue;
    }
    refill(now);
    if (tokens_ < settings_.units_per_request) {
      const double missing = settings_.units_per_request - tokens_;
      changed_.wait_for(lock, std::chrono::duration<double>(missing / rate_));
      continue;
    }
    tokens_ -= settings_.units_per_request;
    ++in_flight_;
    return;
  }
}

void Pacer::finish(Clock::duration took, bool rate_limited) {
  {
    std::lock_guard lock(mu_);
    if (in_flight_ > 0) --in_flight_;
    const double seconds = std::chrono::duration<double>(took).count();
    latency_s_ = latency_s_ <= 0 ? seconds : latency_s_ + kLatencyWeight * (seconds - latency_s_);
    const auto now = Clock::now();
    // Credits the time gone by at the old rate, before the rate changes below.
    refill(now);
    if (rate_limited) {
      rate_ = std::max(settings_.least_units_per_second, rate_ / 2);
      tokens_ = 0;
      held_until_ = std::max(held_until_, now + settings_.hold_after_limit);
    } else {
      rate_ = std::min(settings_.units_per_second, rate_ + settings_.regained_per_answer);
    }
  }
  changed_.notify_all();
}

double Pacer::rate() const {
  std::lock_guard lock(mu_);
  return rate_;
}

size_t Pacer::in_flight_bound() const {
  std::lock_guard lock(mu_);
  return bound();
}

}  // namespace gmail
