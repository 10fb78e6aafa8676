/*
 * Drives the rate-limit back-off with made-up times in seconds, so nothing really waits. Failures
 * and successes change the process-wide BACKOFF_SECS and BACKOFF_UNTIL, and backoff_refusal turns
 * what is left of the wait into the message shown.
 */
#include "sync/backoff.h"

#include <gtest/gtest.h>

namespace {

struct BackoffTest : ::testing::Test {
  // These globals outlive a test: a leftover 60 would make the next test's first failure wait 120.
  void SetUp() override {
    mailsync::BACKOFF_UNTIL = 0;
    mailsync::BACKOFF_SECS = 0;
  }
};

const std::string kLimit = "[gmail-limit] Gmail riboja užklausas";

TEST_F(BackoffTest, ConsecutiveRateLimitsGrowToFifteenMinutes) {
  int64_t now = 1'700'000'000;
  const int64_t expected[] = {60, 120, 240, 480, 900, 900};
  for (int64_t secs : expected) {
    mailsync::backoff_after_failure(kLimit, now);
    EXPECT_EQ(mailsync::BACKOFF_SECS.load(), secs);
    EXPECT_EQ(mailsync::BACKOFF_UNTIL.load(), now + secs);
    // Refused until the last second, free from then on.
    EXPECT_EQ(mailsync::backoff_refusal(now + secs - 1).value(),
              "[gmail-limit] Gmail laikinai riboja užklausas – kitas bandymas po 1 s");
    EXPECT_FALSE(mailsync::backoff_refusal(now + secs).has_value());
    // The next failure comes just as the wait ends; the length doubles up to 480, then stops at
    // 900 instead of 960.
    now += secs;
  }
}

TEST_F(BackoffTest, RefusalCountsTheRemainingSeconds) {
  mailsync::backoff_after_failure(kLimit, 1000);
  EXPECT_EQ(mailsync::backoff_refusal(1000).value(),
            "[gmail-limit] Gmail laikinai riboja užklausas – kitas bandymas po 60 s");
  // The wait ends at 1000 + 60, so 43 s are left at 1017.
  EXPECT_EQ(mailsync::backoff_refusal(1017).value(),
            "[gmail-limit] Gmail laikinai riboja užklausas – kitas bandymas po 43 s");
}

TEST_F(BackoffTest, SuccessResetsTheLengthAndOtherFailuresLeaveIt) {
  mailsync::backoff_after_failure(kLimit, 1000);
  mailsync::backoff_after_failure(kLimit, 1060);
  EXPECT_EQ(mailsync::BACKOFF_SECS.load(), 120);

  // Neither text carries the [gmail-limit] tag, so the wait stays 120 s, ending at 1060 + 120 =
  // 1180.
  mailsync::backoff_after_failure("Tinklo klaida: timeout", 1200);
  mailsync::backoff_after_failure("Gmail klaida (401 Unauthorized): x", 1200);
  EXPECT_EQ(mailsync::BACKOFF_SECS.load(), 120);
  EXPECT_EQ(mailsync::BACKOFF_UNTIL.load(), 1180);

  mailsync::backoff_after_success();
  EXPECT_EQ(mailsync::BACKOFF_SECS.load(), 0);
  EXPECT_EQ(mailsync::BACKOFF_UNTIL.load(), 1180);  // already in the past
  mailsync::backoff_after_failure(kLimit, 2000);
  EXPECT_EQ(mailsync::BACKOFF_SECS.load(), 60);
}

}  // namespace
