// The words of thread actions as the interface sends them.
#include "db/thread_action.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ThreadActionWords, EveryWordOfTheInterfaceRoundTrips) {
  const char* words[] = {"archive", "trash", "untrash", "done", "inbox", "unread", "read", "star", "unstar"};
  for (const char* w : words) {
    auto parsed = db::parse_thread_action(w);
    ASSERT_TRUE(parsed.ok()) << w;
    // Going back to the same word rules out two of these words sharing one action.
    EXPECT_EQ(db::action_word(*parsed), w);
  }
}

TEST(ThreadActionWords, OthersAreRefusedByName) {
  // Matching is exact: a capital letter or a trailing space is enough to be refused, and the error
  // repeats the word unchanged.
  for (const std::string w : {"spam", "", "Archive", "archive ", "delete"}) {
    auto parsed = db::parse_thread_action(w);
    ASSERT_FALSE(parsed.ok()) << w;
    EXPECT_EQ(parsed.error(), "Nežinomas veiksmas: " + w);
  }
}

}  // namespace
