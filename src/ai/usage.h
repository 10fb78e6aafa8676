#pragma once
// Usage accounting of the AI calls: what each call used and cost. The cost
// is the provider's own figure when it reports one, otherwise the price
// table's by provider and model family.
#include <cstdint>
#include <optional>
#include <string_view>

#include "ai/config.h"
#include "db/usage_buffer.h"

namespace ai {

// The buffer of usage records is the store module's.
using db::drain_usage;
using db::flush_usage;
using db::record_usage;
using db::UsageRec;

// US dollars per million tokens.
struct Prices {
  double input = 0;
  double output = 0;
  bool operator==(const Prices&) const = default;
};
Prices prices(Provider provider, std::string_view model);

// Leaves one record of a finished call in the usage buffer. Never fails.
void record(const AiConfig& config, uint64_t input_tokens, uint64_t output_tokens, std::optional<double> cost_usd,
            bool ok);

// Milliseconds since the epoch; 0 for a clock before it.
int64_t now_ms();

}  // namespace ai
