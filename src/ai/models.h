#pragma once
// The settings screen's AI checks: the models an OpenAI-compatible provider
// offers, and one tiny call with the saved settings.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "util/result.h"

namespace app {
class AppState;
}

namespace ai {

// The chat model ids of the provider named by `provider` (a setting word).
// `base_url` counts only for "custom", and only when not blank; otherwise
// the provider's saved or fixed address is asked.
Result<std::vector<std::string>> list_models(const app::AppState& state, const std::string& provider,
                                             const std::optional<std::string>& base_url);

// One call under the feature "test"; the model's answer unchanged.
Result<std::string> test_ai(const app::AppState& state);

// `now_ms` minus `days` whole days, held at the ends of the 64-bit range.
int64_t usage_since(int64_t now_ms, int64_t days);

}  // namespace ai
