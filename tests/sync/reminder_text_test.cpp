/*
 * Checks the wording of a meeting reminder: the title counts down to the start, the body gives
 * local start time and place. The current time is passed in as an argument, so only the time zone
 * has to be set.
 */
#include "sync/reminder_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace {

// TZ belongs to the whole process and one test switches it to UTC, so it is set again before each
// test.
struct ReminderText : ::testing::Test {
  void SetUp() override {
    setenv("TZ", "Europe/Vilnius", 1);
    tzset();
  }
};

// 2026-12-15 10:00:00 in Vilnius (UTC+2).
constexpr int64_t kStart = 1797321600000;

TEST_F(ReminderText, MinutesAreRoundedHalfAwayFromZero) {
  struct Case {
    int64_t before_start_ms;
    const char* title;
  } cases[] = {
      {14 * 60000 + 30000, "Po 15 min.: Planavimas"},
      {14 * 60000 + 29999, "Po 14 min.: Planavimas"},
      {15 * 60000, "Po 15 min.: Planavimas"},
      {30000, "Po 1 min.: Planavimas"},
      {29900, "Prasideda: Planavimas"},
      {0, "Prasideda: Planavimas"},
      {-2 * 60000, "Prasideda: Planavimas"},
  };
  for (const auto& c : cases) {
    // A negative offset puts now after the start: -2 minutes means the meeting began two minutes
    // ago.
    auto n = mailsync::reminder_notice("Planavimas", "", kStart, kStart - c.before_start_ms);
    EXPECT_EQ(n.title, c.title) << c.before_start_ms;
  }
}

TEST_F(ReminderText, BodyIsLocalStartTimeAndPlace) {
  EXPECT_EQ(mailsync::reminder_notice("S", "", kStart, kStart).body, "10:00");
  EXPECT_EQ(mailsync::reminder_notice("S", "Salė 2", kStart + 5 * 60000, kStart).body, "10:05 · Salė 2");
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(mailsync::local_hh_mm(kStart), "08:00");
}

}  // namespace
