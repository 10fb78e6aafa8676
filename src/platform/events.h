#pragma once
// Events from the core to the page ("mail-changed", "invites-changed",
// "update-available", "update-failed"). Any thread may emit; the shell (or
// the test transport) installs the sink that carries them to the page.
// Without a sink, or when the page is gone, an event is dropped.
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

namespace platform {

class EventSink {
 public:
  virtual ~EventSink() = default;
  // Called on any thread; must not block for long.
  virtual void emit(const std::string& event, const nlohmann::ordered_json& payload) = 0;
};

void set_event_sink(std::shared_ptr<EventSink> sink);

// Delivers `event` with `payload` (null when the event carries none).
void emit_event(const std::string& event, const nlohmann::ordered_json& payload = nullptr);

}  // namespace platform
