#pragma once
// The daily digest: the recently active threads of the mailbox written under
// numbered headers (T1, T2, …) and turned by one AI call into a summary,
// lists of answered, open, development and billable items, and one line on
// the rest. Each item points back to its thread.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "ai/config.h"
#include "ai/readers.h"
#include "util/result.h"

namespace app {
class AppState;
}

namespace ai {

struct DigestItemOut {
  std::string thread_id;
  std::string subject;
  std::string text;
  std::string amount;
};
struct DigestOut {
  std::string summary;
  std::vector<DigestItemOut> answered, open, dev_tasks, billing;
  std::string other;
  uint64_t threads = 0;
};
void to_json(nlohmann::ordered_json& j, const DigestItemOut& i);
void to_json(nlohmann::ordered_json& j, const DigestOut& d);

// The window in days: 1 when absent, else clamped to 1 … 31.
int64_t digest_days(std::optional<int64_t> days);

Result<DigestAi> daily_digest(const AiConfig& config, const std::string& thread_text, const std::string& window,
                              const std::string& today);
Result<DigestOut> daily_digest(app::AppState& state, std::optional<int64_t> days);

}  // namespace ai
