/*
 * Checks how a rate-limit failure starts and lengthens the pause before Gmail may be asked again,
 * and how a success ends that growth. The tests pass the clock in as plain seconds, so nothing
 * waits. The end of the pause and its length live in two globals of the gmail namespace, which the
 * fixture zeroes before each test so that no earlier pause carries over.
 */
#include "gmail/backoff.h"

#include <gtest/gtest.h>

namespace {

struct BackoffTest : ::testing::Test {
  void SetUp() override {
    gmail::BACKOFF_UNTIL = 0;
    gmail::BACKOFF_SECS = 0;
  }
};

const std::string kLimit = "[gmail-limit] Gmail riboja užklausas";

TEST_F(BackoffTest, ConsecutiveRateLimitsGrowToFifteenMinutes) {
  int64_t now = 1'700'000'000;
  // The length doubles from 60 s up to a ceiling of 900 s: after 480 a doubling would give 960, so
  // it stops at 900 and stays there.
  const int64_t expected[] = {60, 120, 240, 480, 900, 900};
  for (int64_t secs : expected) {
    gmail::backoff_after_failure(kLimit, now);
    EXPECT_EQ(gmail::BACKOFF_SECS.load(), secs);
    EXPECT_EQ(gmail::BACKOFF_UNTIL.load(), now + secs);
    // Refused until the last second, free from then on.
    EXPECT_EQ(gmail::backoff_refusal(now + secs - 1).value(),
              "[gmail-limit] Gmail laikinai riboja užklausas – kitas bandymas po 1 s");
    EXPECT_FALSE(gmail::backoff_refusal(now + secs).has_value());
    // The next failure comes at the very second the pause ends.
    now += secs;
  }
}

TEST_F(BackoffTest, RefusalCountsTheRemainingSeconds) {
  gmail::backoff_after_failure(kLimit, 1000);
  EXPECT_EQ(gmail::backoff_refusal(1000).value(),
            "[gmail-limit] Gmail laikinai riboja užklausas – kitas bandymas po 60 s");
  EXPECT_EQ(gmail::backoff_refusal(1017).value(),
            "[gmail-limit] Gmail laikinai riboja užklausas – kitas bandymas po 43 s");
}

TEST_F(BackoffTest, SuccessResetsTheLengthAndOtherFailuresLeaveIt) {
  gmail::backoff_after_failure(kLimit, 1000);
  gmail::backoff_after_failure(kLimit, 1060);
  EXPECT_EQ(gmail::BACKOFF_SECS.load(), 120);

  gmail::backoff_after_failure("Tinklo klaida: timeout", 1200);
  gmail::backoff_after_failure("Gmail klaida (401 Unauthorized): x", 1200);
  EXPECT_EQ(gmail::BACKOFF_SECS.load(), 120);
  // Still the second limit's end, 1060 + 120.
  EXPECT_EQ(gmail::BACKOFF_UNTIL.load(), 1180);

  gmail::backoff_after_success();
  EXPECT_EQ(gmail::BACKOFF_SECS.load(), 0);
  EXPECT_EQ(gmail::BACKOFF_UNTIL.load(), 1180);  // already in the past
  // Without the reset this third limit would pause for 240 s.
  gmail::backoff_after_failure(kLimit, 2000);
  EXPECT_EQ(gmail::BACKOFF_SECS.load(), 60);
}

}  // namespace
