#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "util/runtime.h"

TEST(Runtime, TasksAwaitBlockingWorkConcurrently) {
  std::atomic<int> done{0};
  for (int i = 0; i < 8; ++i) {
    rt::spawn([&done, i] {
      int r = rt::blocking([i] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return i * i;
      });
      if (r == i * i) done.fetch_add(1);
    });
  }
  rt::drain();
  EXPECT_EQ(done.load(), 8);
}

// Background work handed to the lowered thread runs there at its nice value
// and hands its result back; the caller's own priority is left as it was.
TEST(Runtime, LowPriorityWorkRunsOnALoweredThreadOfItsOwn) {
  const int caller_nice = getpriority(PRIO_PROCESS, 0);
  const auto caller = std::this_thread::get_id();
  for (int i = 0; i < 2; ++i) {
    auto [nice, thread] =
        rt::at_low_priority([] { return std::pair(getpriority(PRIO_PROCESS, 0), std::this_thread::get_id()); });
    EXPECT_EQ(nice, std::min(19, caller_nice + rt::kLowNice));
    EXPECT_NE(thread, caller);
  }
  EXPECT_EQ(getpriority(PRIO_PROCESS, 0), caller_nice);
}
