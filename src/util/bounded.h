#pragma once
// Runs one job per input with at most `limit` jobs at a time and gives the
// outcomes in the order the jobs finished.
#include <atomic>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

namespace util {

template <class In, class Fn>
auto run_bounded(const std::vector<In>& inputs, size_t limit, Fn&& fn)
    -> std::vector<decltype(fn(inputs.front()))> {
  using Out = decltype(fn(inputs.front()));
  std::vector<Out> done;
  if (inputs.empty()) return done;
  done.reserve(inputs.size());
  std::mutex mu;
  std::atomic<size_t> next{0};
  auto worker = [&] {
    for (size_t i = next.fetch_add(1); i < inputs.size(); i = next.fetch_add(1)) {
      Out out = fn(inputs[i]);
      std::lock_guard lock(mu);
      done.push_back(std::move(out));
    }
  };
  size_t n = std::min(limit ? limit : 1, inputs.size());
  std::vector<std::thread> workers;
  workers.reserve(n);
  for (size_t i = 0; i < n; ++i) workers.emplace_back(worker);
  for (auto& w : workers) w.join();
  return done;
}

}  // namespace util
