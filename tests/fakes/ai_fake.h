#pragma once
// A loopback stand-in for the AI providers: the Anthropic Messages API
// ("/v1/messages") and an OpenAI-compatible server ("/chat/completions",
// "/models") that stands for OpenAI, Gemini's compatible endpoint and a
// user's own model server. Each provider has its own path prefix, so the
// log shows who was asked:
//
//   anthropic  <base>                         (+ /v1/messages)
//   openai     <base>/openai/v1               (+ /chat/completions, /models)
//   gemini     <base>/gemini/v1beta/openai
//   custom     <base>/custom/v1
//
// Answers come from a rule table the test sets (first matching rule wins;
// without one a short answer in the route's own shape). Every request is
// recorded. A rule can stall the answer or drop the connection.
#include <chrono>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/endpoints.h"

namespace fakes {

enum class AiRoute { any, messages, chat, models };

struct AiRequest {
  std::string method;
  std::string path;
  std::vector<std::pair<std::string, std::string>> headers;  // as sent
  std::string body;
  nlohmann::json json;  // the body parsed, null when it is not JSON
  AiRoute route = AiRoute::any;

  std::optional<std::string> header(const std::string& name) const;  // case-insensitive
  // The system prompt and the user text of a completion request.
  std::string system() const;
  std::string user() const;
};

struct AiRule {
  AiRoute route = AiRoute::any;
  std::string path_part;        // the path contains it ("" matches any)
  std::string system_contains;  // the system prompt contains it
  std::string user_contains;    // the user text contains it
  int times = -1;               // -1: every matching request

  // The answer: the model's text in the route's shape with `usage` (null:
  // a small default usage), or, when `body` is set, exactly `body` with
  // `status` and `content_type`.
  std::string text = "Veikia";
  nlohmann::json usage = nullptr;
  int status = 200;
  std::optional<std::string> body;
  std::string content_type = "application/json";

  std::chrono::milliseconds delay{0};  // before the status line
  enum class Drop { none, before_status, mid_body } drop = Drop::none;
};

class FakeAi {
 public:
  explicit FakeAi(int port = 0);  // 127.0.0.1, port chosen by the system when 0
  ~FakeAi();
  FakeAi(const FakeAi&) = delete;
  FakeAi& operator=(const FakeAi&) = delete;

  int port() const;
  std::string base_url() const;     // http://127.0.0.1:<port>
  std::string custom_base() const;  // <base>/custom/v1
  // Endpoints with the Anthropic, OpenAI and Gemini hosts on this fake.
  Endpoints endpoints() const;

  // The key each route wants (x-api-key for messages, a bearer token for the
  // others); empty: any key or none. A wrong key gets the provider's 401.
  void require_key(std::string key);

  void add_rule(AiRule rule);
  void clear_rules();
  // The "data" list the models route answers with.
  void set_models(nlohmann::json data);

  std::vector<AiRequest> requests() const;
  // The most requests that were being answered at one time.
  int most_in_flight() const;
  void clear_requests();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// Error bodies in each provider's own shape.
std::string anthropic_error_body(const std::string& type, const std::string& message);
std::string openai_error_body(const std::string& message, const std::string& type = "invalid_request_error");
// Gemini's compatible endpoint answers some errors as a list.
std::string gemini_list_error_body(int code, const std::string& message, const std::string& status);
// A proxy's HTML page for a status.
std::string html_error_page(int status);

// Reads a rule from its JSON form (the program's rule files):
// {"route": "messages"|"chat"|"models"|"any", "path_part", "system_contains",
//  "user_contains", "times", "text", "usage", "status", "body",
//  "content_type", "delay_ms", "drop": "before_status"|"mid_body"}.
AiRule rule_from_json(const nlohmann::json& j);

}  // namespace fakes
