#include <gtest/gtest.h>

#include <sched.h>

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

// Background work handed to the idle thread runs there at the idle class
// and hands its result back; the caller's own class is left as it was.
TEST(Runtime, IdleWorkRunsOnALoweredThreadOfItsOwn) {
  const int caller_policy = sched_getscheduler(0);
  const auto caller = std::this_thread::get_id();
  for (int i = 0; i < 2; ++i) {
    auto [policy, thread] = rt::at_idle([] { return std::pair(sched_getscheduler(0), std::this_thread::get_id()); });
    EXPECT_EQ(policy, SCHED_IDLE);
    EXPECT_NE(thread, caller);
  }
  EXPECT_EQ(sched_getscheduler(0), caller_policy);
}
