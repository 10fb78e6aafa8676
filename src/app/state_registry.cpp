/*
 * Keeps the shared state behind a mutex; callers get their own reference, which outlives a later
 * replacement.
 */
#include "app/state_registry.h"

#include <mutex>

namespace app {
namespace {
std::mutex g_state_mu;
std::shared_ptr<AppState> g_state;
}  // namespace

void set_state(std::shared_ptr<AppState> state) {
  std::lock_guard lk(g_state_mu);
  g_state = std::move(state);
}

std::shared_ptr<AppState> state() {
  std::lock_guard lk(g_state_mu);
  return g_state;
}

}  // namespace app
