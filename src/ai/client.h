#pragma once
// The one AI call every feature makes. `complete` picks the provider's
// route, waits for the answer, leaves one usage record and gives the answer
// text or a ready Lithuanian message. Blocking: commands call it from their
// task; the command-line route runs on the blocking pool.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "ai/answer.h"
#include "ai/config.h"
#include "util/result.h"

namespace ai {

Result<std::string> complete(const AiConfig& config, std::string_view system, std::string_view user,
                             uint32_t max_tokens);

// The Anthropic Messages API.
Result<Completion> complete_api(const AiConfig& config, std::string_view system, std::string_view user,
                                uint32_t max_tokens);
// An OpenAI-compatible chat-completions endpoint (OpenAI, Gemini, the
// user's own server).
Result<Completion> complete_openai(const AiConfig& config, std::string_view system, std::string_view user,
                                   uint32_t max_tokens);

// "Claude", "OpenAI", "Gemini", "AI modelio": how messages name the provider.
std::string_view display_name(Provider p);

// base trimmed, every trailing "/" removed, then "/" and `resource`.
std::string endpoint_url(std::string_view base, std::string_view resource);

// Time limits of the provider requests. A stall past them ends as a network
// error. Tests shorten them; returns the previous limits.
struct TimeLimits {
  std::chrono::milliseconds connect{15'000};
  std::chrono::milliseconds answer{180'000};  // one whole completion request
  std::chrono::milliseconds models{20'000};   // the model list
};
TimeLimits set_time_limits(TimeLimits limits);
TimeLimits time_limits();

// Replies larger than this are refused.
inline constexpr std::size_t kMaxReplyBytes = std::size_t(16) << 20;

}  // namespace ai
