#pragma once
// Scheduled actions of a mailbox and the AI-usage report.
#include <cstdint>
#include <string>
#include <vector>

namespace db {

// The kinds of a send on its way besides "send" (due at run_at). Claimed
// under "sending" in the store before the message goes out; "accepted" from
// the server's answer that it took the message until its Sent copy is
// filed; "failed" once it failed for good (the server refused it);
// "interrupted" when a start found it still claimed: the program ended
// while sending, before the server's answer was written down, so the
// message may have gone out. Failed and interrupted sends are kept, with
// their payload, for the user to send again, edit or remove.
inline constexpr const char* kSendingKind = "sending";
inline constexpr const char* kAcceptedKind = "accepted";
inline constexpr const char* kFailedSendKind = "failed";
inline constexpr const char* kInterruptedSendKind = "interrupted";

struct Scheduled {
  int64_t id = 0;
  std::string kind;  // "send" or "snooze"; a send being sent or not sent: "sending", "accepted", "failed"
  int64_t run_at = 0;  // ms since the epoch
  std::string payload;  // SendInput JSON for "send", the thread id for "snooze"
  std::string label;
  // Why the last attempt failed: for good ("failed"), or passing (a "send"
  // past its time, tried again by every run). Empty: no failure.
  std::string error = {};

  bool operator==(const Scheduled&) const = default;
};

template <class J>
void to_json(J& j, const Scheduled& s) {
  j = J::object();
  j["id"] = s.id;
  j["kind"] = s.kind;
  j["run_at"] = s.run_at;
  j["payload"] = s.payload;
  j["label"] = s.label;
  j["error"] = s.error;
}

struct UsageRow {
  std::string key;  // "total", a feature, a local date "%Y-%m-%d", or "provider · model"
  int64_t calls = 0;
  int64_t input_tokens = 0;
  int64_t output_tokens = 0;
  double cost_usd = 0;
  int64_t errors = 0;

  bool operator==(const UsageRow&) const = default;
};

template <class J>
void to_json(J& j, const UsageRow& r) {
  j = J::object();
  j["key"] = r.key;
  j["calls"] = r.calls;
  j["input_tokens"] = r.input_tokens;
  j["output_tokens"] = r.output_tokens;
  j["cost_usd"] = r.cost_usd;
  j["errors"] = r.errors;
}

struct UsageStats {
  UsageRow total;
  std::vector<UsageRow> by_feature;
  std::vector<UsageRow> by_day;
  std::vector<UsageRow> by_model;
};

template <class J>
void to_json(J& j, const UsageStats& s) {
  auto rows = [](const std::vector<UsageRow>& v) {
    J a = J::array();
    for (const auto& r : v) a.push_back(r);
    return a;
  };
  j = J::object();
  j["total"] = s.total;
  j["by_feature"] = rows(s.by_feature);
  j["by_day"] = rows(s.by_day);
  j["by_model"] = rows(s.by_model);
}

}  // namespace db
