/*
 * Asks a provider for its model list, makes the small test call, and computes where a usage window
 * starts. list_models settles the address first, then the key, then sends one request and reads
 * the ids from the reply. test_ai goes through complete, so it exercises the same route as the
 * real features.
 */
#include "ai/models.h"

#include <limits>

#include "ai/client.h"
#include "app/app_state.h"
#include "util/text.h"
#include "platform/http.h"
#include "secrets/secrets.h"
#include "util/fmt.h"

namespace ai {
namespace {

// nullptr means no stored key is looked up, and the request then goes out without a bearer header.
const char* key_name(Provider p) {
  switch (p) {
    case Provider::OpenAi: return "openai_api_key";
    case Provider::Gemini: return "gemini_api_key";
    case Provider::Custom: return "custom_ai_key";
    case Provider::Anthropic:
    case Provider::ClaudeCode: break;
  }
  return nullptr;
}

}  // namespace

Result<std::vector<std::string>> list_models(const app::AppState& state, const std::string& provider,
                                             const std::optional<std::string>& base_url) {
  const Provider kind = parse_provider(provider);
  std::string base;
  if (kind == Provider::Custom && base_url && !util::text::trim(*base_url).empty())
    base = *base_url;
  else
    base = state.base_url(kind);
  if (base.empty()) return err("Įvesk modelio adresą");

  std::string key;
  if (const char* name = key_name(kind)) key = secrets::get(name).value_or("");

  http::Request req = http::get(endpoint_url(base, "models"));
  const TimeLimits limits = time_limits();
  req.connect_timeout = limits.connect;
  req.timeout = limits.models;
  req.max_reply_bytes = kMaxReplyBytes;
  if (std::string_view k = util::text::trim(key); !k.empty()) {
    // Trimming removes only outer breaks; one inside the key would split the HTTP header line.
    if (k.find_first_of("\r\n") != std::string_view::npos)
      return err("AI raktas netinkamas (jame yra eilutės lūžis) – įvesk jį iš naujo nustatymuose");
    http::bearer(req, k);
  }

  http::Failure failure;
  auto resp = http::send(req, &failure);
  if (!resp.ok()) {
    if (failure.stage == http::Failure::Stage::body)
      return err(util::fmt("Nepavyko perskaityti atsakymo: {}", resp.error()));
    return err(util::fmt("Nepavyko prisijungti: {}", resp.error()));
  }
  // The body is parsed before the status is checked, because api_error takes its message from the
  // parsed reply.
  auto parsed = parse_reply(resp->body);
  if (!parsed.ok()) return err(util::fmt("Nepavyko perskaityti atsakymo: {}", parsed.error()));
  if (!resp->success()) return err(util::fmt("Klaida ({}): {}", http::status_text(resp->status), api_error(*parsed)));
  return read_model_ids(*parsed);
}

Result<std::string> test_ai(const app::AppState& state) {
  TB_ASSIGN(AiConfig config, state.ai("test"));
  return complete(config, "Atsakyk vienu žodžiu.", "Parašyk: Veikia", 20);
}

int64_t usage_since(int64_t now_ms, int64_t days) {
  // 128-bit arithmetic keeps the product and the difference exact for any two 64-bit inputs, so
  // the limits can be tested afterwards.
  const __int128 since = static_cast<__int128>(now_ms) - static_cast<__int128>(days) * 86'400'000;
  if (since < std::numeric_limits<int64_t>::min()) return std::numeric_limits<int64_t>::min();
  if (since > std::numeric_limits<int64_t>::max()) return std::numeric_limits<int64_t>::max();
  return static_cast<int64_t>(since);
}

}  // namespace ai
