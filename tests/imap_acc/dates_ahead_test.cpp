/*
 * Checks, as a table, when the next window of UIDs is due and which UIDs it covers: up to 1000 of
 * them just below the lowest one given, cut off at UID 1.
 */
#include "imap_acc/dates_ahead.h"

#include <gtest/gtest.h>

using namespace imap_acc;

TEST(ImapDatesAhead, AWindowIsAskedOnlyWhenTheOneBeforeLeavesLessThanAPage) {
  struct Case {
    const char* what;
    DatesAsked asked;
    std::uint32_t lowest;
    std::optional<UidRange> want;
  };
  const DatesAsked none;
  const DatesAsked at_4001{"INBOX", 7, 4001};
  // With a page of 50, lowest 4052 is 51 above the window's end at 4001 and asks nothing; 4051 is
  // 50 above it and asks for 3051 to 4050.
  const Case cases[] = {
      {"first page of a fill", none, 5001, UidRange{4001, 5000}},
      {"near the folder's start", none, 300, UidRange{1, 299}},
      {"nothing below", none, 1, std::nullopt},
      {"well inside the window", at_4001, 4800, std::nullopt},
      {"exactly a page left", at_4001, 4052, std::nullopt},
      {"less than a page left", at_4001, 4051, UidRange{3051, 4050}},
      {"below the window", at_4001, 3000, UidRange{2000, 2999}},
      {"another folder", DatesAsked{"Sent", 7, 4001}, 4800, UidRange{3800, 4799}},
      {"another generation", DatesAsked{"INBOX", 8, 4001}, 4800, UidRange{3800, 4799}},
      {"a window down to UID 1 covers the rest", DatesAsked{"INBOX", 7, 1}, 30, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(dates_window(c.asked, "INBOX", 7, c.lowest, 50), c.want) << c.what;
}
