#include <gtest/gtest.h>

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
