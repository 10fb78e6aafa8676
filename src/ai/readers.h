#pragma once
// Strict readers of the AI answers that the assistant relies on field by
// field (the search plan, the daily digest), and the small pure rules around
// them: the question's own search words, the thread marks of the digest and
// the subject line of a composed message. A key given twice and a value of
// the wrong type are errors; keys the readers do not name are skipped.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/result.h"

namespace ai {

// Nesting deeper than this, or a body larger than kMaxStrictBytes, is refused.
inline constexpr int kMaxStrictDepth = 64;
inline constexpr std::size_t kMaxStrictBytes = std::size_t(4) << 20;

// JSON text read with duplicate keys refused at every level.
Result<nlohmann::json> parse_strict(std::string_view text);

struct AskPlan {
  std::vector<std::string> keywords;
  std::string gmail_query;
  std::vector<int64_t> projects;
  bool operator==(const AskPlan&) const = default;
};
Result<AskPlan> read_ask_plan(std::string_view text);

struct DigestItem {
  std::string t;
  std::string text;
  std::string amount;
  bool operator==(const DigestItem&) const = default;
};
struct DigestAi {
  std::string summary;
  std::vector<DigestItem> answered, open, dev_tasks, billing;
  std::string other;
  bool operator==(const DigestAi&) const = default;
};
Result<DigestAi> read_digest(std::string_view text);

// The search words of a question, at most kMaxFallbackWords.
inline constexpr std::size_t kMaxFallbackWords = 8;
std::vector<std::string> fallback_keywords(std::string_view question);

// The thread number a digest mark names ("T3", "t3", "+3", " T03 "), or
// nothing when the mark is not such a number.
std::optional<uint64_t> thread_mark(std::string_view mark);

// (subject, body) of a composed answer written "TEMA: …\n---\n…"; an answer
// in another shape is all body.
std::pair<std::string, std::string> parse_compose(std::string_view answer);

}  // namespace ai
