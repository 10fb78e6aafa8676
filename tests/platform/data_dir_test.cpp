// The data folder's lock.
#include "platform/data_dir.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/temp_dir.h"

namespace {

// The lock file tells whether the run before ended as it should: a process
// that ends without giving the lock up (killed) leaves its line behind.
TEST(DataDirLock, TellsARunThatDidNotEndAsItShould) {
  testing_support::TempDir dir;
  {
    auto first = platform::lock_data_dir(dir.path());
    ASSERT_TRUE(first.ok()) << first.error();
    EXPECT_FALSE((*first)->unclean_before());
  }
  {
    auto again = platform::lock_data_dir(dir.path());
    ASSERT_TRUE(again.ok());
    EXPECT_FALSE((*again)->unclean_before());
  }
  pid_t child = fork();
  if (child == 0) {
    auto held = platform::lock_data_dir(dir.path());
    _exit(held.ok() ? 0 : 1);  // no destructor runs, as after a kill
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_EQ(WEXITSTATUS(status), 0);
  auto after = platform::lock_data_dir(dir.path());
  ASSERT_TRUE(after.ok());
  EXPECT_TRUE((*after)->unclean_before());
}

}  // namespace
