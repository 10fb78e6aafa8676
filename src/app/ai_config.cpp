/*
 * Translates providers to their setting words and back. Keep both directions in step: a word
 * missing from parse_provider reads as Anthropic, and "api" itself relies on that fallback.
 */
#include "app/ai_config.h"

namespace app {

std::string_view provider_name(Provider p) {
  switch (p) {
    case Provider::ClaudeCode: return "claude_code";
    case Provider::OpenAi: return "openai";
    case Provider::Gemini: return "gemini";
    case Provider::Custom: return "custom";
    case Provider::Anthropic: break;
  }
  return "api";
}

Provider parse_provider(std::string_view s) {
  if (s == "openai") return Provider::OpenAi;
  if (s == "gemini") return Provider::Gemini;
  if (s == "custom") return Provider::Custom;
  if (s == "claude_code") return Provider::ClaudeCode;
  return Provider::Anthropic;
}

}  // namespace app
