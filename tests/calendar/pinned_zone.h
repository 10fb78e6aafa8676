#pragma once
// Fixes the computer's time zone for the length of a test.
#include <string_view>

#include "calendar/zones.h"

struct PinnedZone {
  explicit PinnedZone(std::string_view zone) { calendar::pin_local_zone(zone); }
  ~PinnedZone() { calendar::pin_local_zone(""); }
  PinnedZone(const PinnedZone&) = delete;
  PinnedZone& operator=(const PinnedZone&) = delete;
};

// Epoch milliseconds of a UTC time, for expectations.
inline int64_t utc_ms(int y, unsigned mo, unsigned d, int h = 0, int mi = 0) {
  using namespace std::chrono;
  auto days = date::sys_days{date::year{y} / date::month{mo} / date::day{d}};
  return duration_cast<milliseconds>((days + hours{h} + minutes{mi}).time_since_epoch()).count();
}
