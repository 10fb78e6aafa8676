#include "util/runtime.h"

#include <sys/resource.h>
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace rt {
namespace {

std::atomic<long> g_pending{0};

asio::thread_pool& task_pool() {
  static asio::thread_pool pool(std::max(4u, std::thread::hardware_concurrency()));
  return pool;
}

asio::thread_pool& blocking_pool() {
  static asio::thread_pool pool(32);
  return pool;
}

asio::thread_pool& ordered_pool() {
  static asio::thread_pool pool(1);
  return pool;
}

asio::thread_pool& low_pool() {
  static asio::thread_pool pool(1);
  return pool;
}

// Lowering a thread's priority needs no privilege (raising it again would);
// the pool's one thread is lowered once and stays so (a nice value belongs
// to the thread on Linux). Where it cannot be lowered, the work runs at the
// ordinary priority.
bool lower_thread() {
  const int nice = std::min(19, getpriority(PRIO_PROCESS, 0) + kLowNice);
  return setpriority(PRIO_PROCESS, 0, nice) == 0;
}

void post_counted(asio::thread_pool& pool, std::function<void()> fn) {
  g_pending.fetch_add(1);
  asio::post(pool, [fn = std::move(fn)] {
    fn();
    g_pending.fetch_sub(1);
  });
}

}  // namespace

void spawn(std::function<void()> fn) { post_counted(task_pool(), std::move(fn)); }

void spawn_ordered(std::function<void()> fn) { post_counted(ordered_pool(), std::move(fn)); }

void spawn_blocking(std::function<void()> fn) { post_counted(blocking_pool(), std::move(fn)); }

void spawn_low(std::function<void()> fn) {
  post_counted(low_pool(), [fn = std::move(fn)] {
    static thread_local const bool lowered = lower_thread();
    (void)lowered;
    fn();
  });
}

void drain() {
  while (g_pending.load() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

}  // namespace rt
