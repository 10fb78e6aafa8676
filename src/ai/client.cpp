/*
 * Sends a prompt to the configured AI provider and gives back the text of its answer. complete
 * picks the route: complete_api for Anthropic, complete_openai for the providers that share the
 * chat completions format, or complete_cli on the blocking pool for the command-line tool. Both
 * HTTP routes build their request with json_post, then sort failures into network errors, replies
 * that are not JSON and refusals with a status. Token counts and cost go to record.
 */
#include "ai/client.h"

#include <exception>
#include <mutex>

#include "ai/cli.h"
#include "ai/usage.h"
#include "util/runtime.h"
#include "util/text.h"
#include "platform/http.h"
#include "util/fmt.h"

namespace ai {
namespace {

using json = nlohmann::json;

std::mutex g_limits_mu;
TimeLimits g_limits;

// The connect limit comes from the shared settings, while the limit for the whole request is the
// caller's. The reply size is capped at kMaxReplyBytes.
http::Request json_post(std::string url, const json& body, std::chrono::milliseconds limit) {
  http::Request r = http::with_json(http::Method::Post, std::move(url), body);
  const TimeLimits limits = time_limits();
  r.connect_timeout = limits.connect;
  r.timeout = limit;
  r.max_reply_bytes = kMaxReplyBytes;
  return r;
}

// The Anthropic error member written as JSON: a text in quotes, a missing
// one as null.
std::string error_message_json(const json& body) {
  // Each level is checked before it is entered, so a body like [] or {"error": "x"} gives null
  // instead of throwing. The replace handler keeps dump from throwing on bytes that are not UTF-8.
  if (body.is_object())
    if (auto e = body.find("error"); e != body.end() && e->is_object())
      if (auto m = e->find("message"); m != e->end()) return m->dump(-1, ' ', false, json::error_handler_t::replace);
  return "null";
}

}  // namespace

// The swap leaves the old limits in the parameter, which is returned so that a caller can put them
// back.
TimeLimits set_time_limits(TimeLimits limits) {
  std::lock_guard lock(g_limits_mu);
  std::swap(g_limits, limits);
  return limits;
}

TimeLimits time_limits() {
  std::lock_guard lock(g_limits_mu);
  return g_limits;
}

std::string_view display_name(Provider p) {
  switch (p) {
    case Provider::OpenAi: return "OpenAI";
    case Provider::Gemini: return "Gemini";
    case Provider::Custom: return "AI modelio";
    case Provider::Anthropic:
    case Provider::ClaudeCode: break;
  }
  return "Claude";
}

// Exactly one slash joins the parts: " base/v1// " with "chat/completions" gives
// "base/v1/chat/completions". An empty base gives "/chat/completions".
std::string endpoint_url(std::string_view base, std::string_view resource) {
  std::string_view b = util::text::trim(base);
  while (!b.empty() && b.back() == '/') b.remove_suffix(1);
  std::string url(b);
  url += '/';
  url.append(resource);
  return url;
}

constexpr const char* kNotJson = "serveris atsakė ne JSON formatu";

Result<Completion> complete_api(const AiConfig& config, std::string_view system, std::string_view user,
                                uint32_t max_tokens) {
  const json body = {{"model", config.model},
                     {"max_tokens", max_tokens},
                     {"system", system},
                     {"messages", json::array({{{"role", "user"}, {"content", user}}})}};
  http::Request req = json_post(endpoint_url(config.anthropic_api, "v1/messages"), body, time_limits().answer);
  req.headers.push_back({"x-api-key", config.api_key});
  req.headers.push_back({"anthropic-version", "2023-06-01"});

  http::Failure failure;
  auto resp = http::send(req, &failure);
  // A reply cut off while its body arrives is a network failure too.
  if (!resp.ok()) return http::network_err(resp);
  // Parsed before the status is looked at, because a refusal may carry its reason as JSON. Only a
  // reply that is both JSON and a success reaches read_messages_reply.
  auto parsed = parse_reply(resp->body);
  // A refusal that is no JSON (a proxy's HTML page) is told by its status.
  if (!parsed.ok() && !resp->success())
    return err(util::fmt("Claude API klaida ({}): {}", http::status_text(resp->status), kNotJson));
  if (!parsed.ok()) return err(util::fmt("Nepavyko perskaityti atsakymo: {}", parsed.error()));
  if (!resp->success())
    return err(util::fmt("Claude API klaida ({}): {}", http::status_text(resp->status), error_message_json(*parsed)));
  return read_messages_reply(*parsed);
}

Result<Completion> complete_openai(const AiConfig& config, std::string_view system, std::string_view user,
                                   uint32_t max_tokens) {
  const std::string model(util::text::trim(config.model));
  if (model.empty()) return err("Nustatymuose pasirink AI modelį");
  json body = {{"model", model},
               {"messages", json::array({{{"role", "system"}, {"content", system}},
                                         {{"role", "user"}, {"content", user}}})}};
  // OpenAI takes the limit under another name here, with a larger value: 500 tokens become
  // max(2000, 4000) = 4000, and 1500 become 6000. The multiplication is done in 64 bits so that a
  // large max_tokens cannot wrap.
  if (config.provider == Provider::OpenAi)
    body["max_completion_tokens"] = std::max<uint64_t>(uint64_t(max_tokens) * 4, 4000);
  else
    body["max_tokens"] = max_tokens;

  http::Request req = json_post(endpoint_url(config.base_url, "chat/completions"), body, time_limits().answer);
  // A blank key sends no authorization header at all, so an endpoint that needs no key can be
  // used.
  if (std::string_view key = util::text::trim(config.api_key); !key.empty()) http::bearer(req, key);

  const std::string_view name = display_name(config.provider);
  http::Failure failure;
  auto resp = http::send(req, &failure);
  if (!resp.ok()) {
    // The stage tells what went wrong: a reply that broke off in its body is an unexpected answer,
    // and a custom address that refuses the connection asks whether the model is running.
    if (failure.stage == http::Failure::Stage::body)
      return err(util::fmt("Netikėtas atsakymas: {}", resp.error()));
    if (config.provider == Provider::Custom && failure.stage == http::Failure::Stage::connect)
      return err(util::fmt("Nepavyko prisijungti prie {} – ar modelis paleistas?", config.base_url));
    return http::network_err(resp);
  }
  auto parsed = parse_reply(resp->body);
  if (!parsed.ok() && !resp->success())
    return err(util::fmt("{} klaida ({}): {}", name, http::status_text(resp->status), kNotJson));
  if (!parsed.ok()) return err(util::fmt("Netikėtas atsakymas: {}", parsed.error()));
  if (!resp->success())
    return err(util::fmt("{} klaida ({}): {}", name, http::status_text(resp->status), api_error(*parsed)));
  Completion c = read_chat_reply(*parsed);
  // An empty text is an error here, so complete records the call as failed.
  if (c.text.empty()) return err(util::fmt("{} grąžino tuščią atsakymą", name));
  return c;
}

Result<std::string> complete(const AiConfig& config, std::string_view system, std::string_view user,
                             uint32_t max_tokens) {
  // A placeholder, since Result needs a value or an error; each case of the switch replaces it or
  // returns.
  Result<Completion> r = err("");
  switch (config.provider) {
    case Provider::OpenAi:
    case Provider::Gemini:
    case Provider::Custom:
      r = complete_openai(config, system, user, max_tokens);
      break;
    case Provider::ClaudeCode:
      try {
        // Model, system and user are copied into the task, so it does not depend on the caller's
        // views. max_tokens is not passed on, as complete_cli has no such limit.
        r = rt::blocking([model = config.model, s = std::string(system), u = std::string(user)] {
          return complete_cli(model, s, u);
        });
      } catch (const std::exception& e) {
        return err(util::fmt("Claude Code klaida: {}", e.what()));
      }
      break;
    case Provider::Anthropic:
      r = complete_api(config, system, user, max_tokens);
      break;
  }
  if (!r.ok()) {
    // A failed call has no completion to take numbers from, so it is recorded with zero tokens and
    // cost.
    record(config, 0, 0, 0.0, false);
    return r.take_err();
  }
  record(config, r->input_tokens, r->output_tokens, r->cost_usd, true);
  return std::move(r->text);
}

}  // namespace ai
