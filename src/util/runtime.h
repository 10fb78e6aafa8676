#pragma once
// The asynchronous runtime: a pool for tasks (command tasks, the background
// loop) and a larger pool for blocking work (IMAP, SMTP, file work, the
// sign-in listener), and one thread of lowered priority for background
// work. A task that must wait for blocking work hands it to `rt::blocking`,
// which runs it on the blocking pool and waits for its result.
#include <functional>
#include <future>
#include <memory>
#include <type_traits>

namespace rt {

// Starts `fn` as a task; it runs concurrently with other tasks.
void spawn(std::function<void()> fn);

// Queues `fn` on the one ordered worker: what is queued there runs one
// after another, in the order queued, never on the caller's thread.
void spawn_ordered(std::function<void()> fn);

// Queues `fn` on the blocking pool.
void spawn_blocking(std::function<void()> fn);

// Runs `fn` through `queue` (one of the spawn functions) and waits for its
// result.
template <class F>
auto run_and_wait(void (*queue)(std::function<void()>), F&& fn) -> std::invoke_result_t<F&> {
  using R = std::invoke_result_t<F&>;
  auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(fn));
  auto fut = task->get_future();
  queue([task] { (*task)(); });
  return fut.get();
}

// Runs `fn` on the blocking pool and waits for it.
template <class F>
auto blocking(F&& fn) -> std::invoke_result_t<F&> {
  return run_and_wait(spawn_blocking, std::forward<F>(fn));
}

// How much higher that thread's nice value is than the program's: where the
// window's page and a command want the same core, it gets about a third of
// the share they get. Not the idle class: work there that holds the store
// while every core is busy (a build running beside the program) would get
// almost no time, and the window's reads would wait seconds for it.
inline constexpr int kLowNice = 5;

// Queues `fn` on the one thread of lowered CPU priority (kLowNice), for
// background work that must not slow the window or a command.
void spawn_low(std::function<void()> fn);

// Runs `fn` on the lowered thread and waits for it.
template <class F>
auto at_low_priority(F&& fn) -> std::invoke_result_t<F&> {
  return run_and_wait(spawn_low, std::forward<F>(fn));
}

// Waits until every queued task and blocking job has finished (tests, shutdown).
void drain();

}  // namespace rt
