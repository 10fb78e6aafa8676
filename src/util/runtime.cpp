#include "util/runtime.h"

#include <sched.h>
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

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

asio::thread_pool& idle_pool() {
  static asio::thread_pool pool(1);
  return pool;
}

// Lowering a thread's class needs no privilege (raising it again would);
// the idle pool's one thread is lowered once and stays so. Where the class
// is not had, the work runs at the ordinary priority.
bool lower_to_idle() {
  sched_param param{};
  return sched_setscheduler(0, SCHED_IDLE, &param) == 0;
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

void spawn_idle(std::function<void()> fn) {
  post_counted(idle_pool(), [fn = std::move(fn)] {
    static thread_local const bool lowered = lower_to_idle();
    (void)lowered;
    fn();
  });
}

void drain() {
  while (g_pending.load() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

}  // namespace rt
