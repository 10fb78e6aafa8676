#pragma once
// The pace of one mailbox's bulk Gmail requests. Gmail counts quota units
// per user (250 a second at most; a message read costs 5): a bucket of
// units refilled at a steady rate below that ceiling lets a request start
// only when its units are there, and the requests in flight are bounded by
// what the rate needs at the latency seen, so that the rate is reached
// whether an answer takes 20 ms or 200 ms, without a crowd of requests at
// once. A request Gmail refuses for the rate halves the rate and holds
// every start for a moment; each answered one wins a little of it back.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace gmail {

struct PaceSettings {
  double units_per_second = 230;  // with the burst, 240 in any second: below 250
  double burst_units = 10;
  double units_per_request = 5;  // messages.get, in any format
  size_t most_in_flight = 16;
  std::chrono::milliseconds hold_after_limit{1000};
  double least_units_per_second = 20;
  double regained_per_answer = 2;  // units a second won back by each answer
};

class Pacer {
 public:
  using Clock = std::chrono::steady_clock;

  explicit Pacer(PaceSettings settings = {});

  // Waits until one more request may start, and counts it as in flight.
  void start();
  // After a request that start let through: how long it took and whether
  // Gmail refused it for the rate.
  void finish(Clock::duration took, bool rate_limited);

  double rate() const;
  size_t in_flight_bound() const;

 private:
  void refill(Clock::time_point now);
  size_t bound() const;

  const PaceSettings settings_;
  mutable std::mutex mu_;
  std::condition_variable changed_;
  double rate_;
  double tokens_;
  Clock::time_point refilled_;
  Clock::time_point held_until_{};
  size_t in_flight_ = 0;
  double latency_s_ = 0;  // smoothed; 0 before the first answer
};

}  // namespace gmail
