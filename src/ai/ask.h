#pragma once
// Ask-your-mail: a question answered from the user's mail with numbered
// sources. One planning call turns the question into search words, a Gmail
// query and project ids; the hits of every search are merged into at most
// 24 excerpts; a second call answers citing them as [n].
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ai/config.h"
#include "db/hit.h"
#include "db/project.h"
#include "util/result.h"

namespace app {
class AppState;
}

namespace ai {

struct AskTurn {
  std::string q;
  std::string a;
};
// Both members required strings; other members skipped.
Result<AskTurn> read_ask_turn(const nlohmann::ordered_json& v);

struct AskSource {
  uint64_t n = 0;
  std::string account_id;
  std::string account_email;
  std::string thread_id;
  std::string subject;
  std::string from;
  int64_t date_ms = 0;
  bool operator==(const AskSource&) const = default;
};

struct AskResult {
  std::string answer;
  std::vector<AskSource> sources;
  uint64_t searched = 0;
};

void to_json(nlohmann::ordered_json& j, const AskSource& s);
void to_json(nlohmann::ordered_json& j, const AskResult& r);

struct SearchPlan {
  std::vector<std::string> keywords;  // sorted, each once
  std::string gmail_query;
  std::vector<int64_t> projects;
};
// Never fails: a failed call or an unreadable answer is an empty plan, and
// the question's own words are always among the keywords.
SearchPlan plan_search(const AiConfig& config, const std::string& question, const std::string& history,
                       const std::string& today, const std::vector<db::Project>& projects);

// One search hit with the mailbox it came from.
struct HitRecord {
  std::string account_id;
  std::string account_email;
  db::Hit hit;
};
inline constexpr std::size_t kMaxMerged = 24;
inline constexpr std::size_t kMaxPerThread = 3;
// The groups interleaved, one hit of each per pass, each message once, at
// most 3 per thread and 24 in all.
std::vector<HitRecord> merge_hits(const std::vector<std::vector<HitRecord>>& groups);
// The numbers cited as "[n]" with 1 <= n <= count, each once, in order.
std::vector<uint64_t> cited_numbers(std::string_view answer, std::size_t count);

Result<AskResult> ask_mail(app::AppState& state, const std::string& question, const std::vector<AskTurn>& history);

}  // namespace ai
