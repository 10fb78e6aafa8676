#pragma once
// The configuration of one AI call: which provider and model, its key and
// address, and what the prompts need to know about the user. The
// application state builds it from the settings and the secret store.
#include <string>
#include <string_view>

#include "platform/endpoints.h"

namespace app {

enum class Provider { Anthropic, ClaudeCode, OpenAi, Gemini, Custom };

// The setting's word for a provider, also used in usage records: "api",
// "claude_code", "openai", "gemini", "custom".
std::string_view provider_name(Provider p);
// The provider a setting selects: the four exact words, anything else
// (case differences and the empty text included) is Anthropic.
Provider parse_provider(std::string_view setting);

inline constexpr const char* kSignatureMarker = "__AUTO_SIGNATURE__";

struct AiConfig {
  std::string feature;
  Provider provider = Provider::Anthropic;
  std::string model;
  std::string api_key;   // possibly empty
  std::string base_url;  // possibly empty
  // Where the Anthropic Messages API lives (the endpoints record's).
  std::string anthropic_api = Endpoints{}.anthropic_api;
  std::string user_name;
  std::string summary_lang;
  std::string style_guide;
  std::string signature_marker;  // kSignatureMarker or empty

  bool operator==(const AiConfig&) const = default;
};

}  // namespace app
