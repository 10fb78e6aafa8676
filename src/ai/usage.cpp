/*
 * Turns the token counts of one finished AI call into a usage record. The cost is either the
 * figure the caller passes in or an estimate from the price table, and the finished record goes to
 * the shared buffer to be written later.
 */
#include "ai/usage.h"

#include <chrono>
#include <limits>

#include "util/text.h"

namespace ai {
namespace {

// Counts arrive unsigned but are stored signed, so a larger value is capped at the int64 maximum
// instead of turning negative.
int64_t clamp_count(uint64_t n) {
  constexpr auto kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  return static_cast<int64_t>(n > kMax ? kMax : n);
}

bool has(const std::string& s, std::string_view word) { return s.find(word) != std::string::npos; }

}  // namespace

Prices prices(Provider provider, std::string_view model) {
  const std::string m = util::text::ascii_lower(model);
  switch (provider) {
    case Provider::OpenAi:
      if (has(m, "nano")) return {0.05, 0.40};
      if (has(m, "mini")) return {0.25, 2.00};
      return {1.25, 10.00};
    case Provider::Gemini:
      // Tested before "flash" because a name can hold both words: "gemini-2.5-flash-lite" must get
      // 0.10 and 0.40, not 0.30 and 2.50.
      if (has(m, "lite")) return {0.10, 0.40};
      if (has(m, "flash")) return {0.30, 2.50};
      return {1.25, 10.00};
    case Provider::Custom:
      return {0, 0};
    case Provider::Anthropic:
    case Provider::ClaudeCode:
      break;
  }
  if (has(m, "haiku")) return {0.10, 0.50};
  if (has(m, "opus")) return {4.00, 20.00};
  if (has(m, "fable") || has(m, "mythos")) return {10.00, 50.00};
  return {2.00, 10.00};
}

int64_t now_ms() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return ms > 0 ? ms : 0;
}

void record(const AiConfig& config, uint64_t input_tokens, uint64_t output_tokens, std::optional<double> cost_usd,
            bool ok) {
  double cost = 0;
  if (cost_usd) {
    cost = *cost_usd;
  } else {
    const Prices p = prices(config.provider, config.model);
    // Prices are per million tokens: 2,000 in and 500 out at 0.25 and 2.00 give (500 + 1,000) /
    // 1,000,000 = 0.0015 dollars.
    cost = (static_cast<double>(input_tokens) * p.input + static_cast<double>(output_tokens) * p.output) / 1'000'000.0;
  }
  UsageRec rec;
  rec.feature = config.feature;
  rec.provider = std::string(provider_name(config.provider));
  rec.model = config.model;
  rec.input_tokens = clamp_count(input_tokens);
  rec.output_tokens = clamp_count(output_tokens);
  rec.cost_usd = cost;
  rec.ok = ok;
  rec.ts = now_ms();
  record_usage(std::move(rec));
}

}  // namespace ai
