/*
 * Keeps one process-wide event sink behind a mutex and passes emitted events to it.
 */
#include "platform/events.h"

#include <mutex>

namespace platform {
namespace {

std::mutex g_mu;
std::shared_ptr<EventSink> g_sink;

}  // namespace

void set_event_sink(std::shared_ptr<EventSink> sink) {
  std::lock_guard lock(g_mu);
  g_sink = std::move(sink);
}

void emit_event(const std::string& event, const nlohmann::ordered_json& payload) {
  std::shared_ptr<EventSink> sink;
  {
    // The copy keeps the sink alive if another thread replaces it, and emit runs without the lock
    // held.
    std::lock_guard lock(g_mu);
    sink = g_sink;
  }
  if (sink) sink->emit(event, payload);
}

}  // namespace platform
