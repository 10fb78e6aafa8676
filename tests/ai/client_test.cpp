#include <gtest/gtest.h>

#include <chrono>

#include "ai/client.h"
#include "ai/usage.h"
#include "fakes/ai_fake.h"
#include "secrets/secrets.h"
#include "support/app_fixture.h"
#include "support/ports.h"

namespace {

using fakes::AiRoute;
using fakes::AiRule;
using fakes::FakeAi;
using json = nlohmann::json;

class AiClient : public ::testing::Test {
 protected:
  void SetUp() override { (void)ai::drain_usage(); }
  void TearDown() override { (void)ai::drain_usage(); }

  ai::AiConfig config(ai::Provider p, std::string model = "m-1", std::string key = "K") {
    ai::AiConfig c;
    c.feature = "summary";
    c.provider = p;
    c.model = std::move(model);
    c.api_key = std::move(key);
    c.anthropic_api = fake.base_url();
    const Endpoints e = fake.endpoints();
    c.base_url = p == ai::Provider::OpenAi   ? e.openai_api
                 : p == ai::Provider::Gemini ? e.gemini_api
                 : p == ai::Provider::Custom ? fake.custom_base()
                                             : "";
    return c;
  }

  std::string error_of(const Result<std::string>& r) { return r.ok() ? "<ok: " + *r + ">" : r.error(); }

  AiRule body_rule(int status, std::string body, std::string type = "application/json") {
    AiRule r;
    r.status = status;
    r.body = std::move(body);
    r.content_type = std::move(type);
    return r;
  }

  FakeAi fake;
};

TEST_F(AiClient, AnthropicRequestAndAnswer) {
  json reply = {{"content", json::array({{{"type", "text"}, {"text", "  Pirma "}},
                                         {{"type", "tool_use"}, {"id", "t1"}, {"name", "x"}, {"input", json::object()}},
                                         {{"type", "text"}, {"text", "antra\n"}}})},
                {"usage",
                 {{"input_tokens", 10}, {"cache_read_input_tokens", 100}, {"cache_creation_input_tokens", 5},
                  {"output_tokens", 7}}}};
  fake.require_key("K");
  fake.add_rule(body_rule(200, reply.dump()));
  auto r = ai::complete(config(ai::Provider::Anthropic, " claude-x "), "", "Klausimas", 300);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, "Pirma antra");

  auto reqs = fake.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[0].path, "/v1/messages");
  EXPECT_EQ(reqs[0].header("anthropic-version").value_or(""), "2023-06-01");
  EXPECT_EQ(reqs[0].header("content-type").value_or(""), "application/json");
  EXPECT_EQ(reqs[0].json,
            (json{{"model", " claude-x "},
                  {"max_tokens", 300},
                  {"system", ""},
                  {"messages", json::array({{{"role", "user"}, {"content", "Klausimas"}}})}}));

  auto usage = ai::drain_usage();
  ASSERT_EQ(usage.size(), 1u);
  EXPECT_EQ(usage[0].input_tokens, 115);
  EXPECT_EQ(usage[0].output_tokens, 7);
  EXPECT_TRUE(usage[0].ok);
  EXPECT_EQ(usage[0].provider, "api");
  EXPECT_EQ(usage[0].model, " claude-x ");
  EXPECT_EQ(usage[0].feature, "summary");
}

TEST_F(AiClient, AnswerShapesAndTokenCounts) {
  struct Case {
    const char* name;
    ai::Provider provider;
    json reply;
    const char* want;  // the answer, or the error
    bool ok;
    int64_t in, out;
  } cases[] = {
      {"only a tool call", ai::Provider::Anthropic,
       {{"content", json::array({{{"type", "tool_use"}, {"id", "t"}, {"name", "n"}, {"input", json::object()}}})}},
       "", true, 0, 0},
      {"content not a list", ai::Provider::Anthropic, {{"content", "tekstas"}}, "", true, 0, 0},
      {"odd token members", ai::Provider::Anthropic,
       {{"content", json::array({{{"type", "text"}, {"text", "x"}}})},
        {"usage", {{"input_tokens", -4}, {"cache_read_input_tokens", 2.5}, {"output_tokens", "9"}}}},
       "x", true, 0, 0},
      {"openai answer", ai::Provider::OpenAi,
       {{"choices", json::array({{{"message", {{"content", " Taip \n"}}}}})},
        {"usage", {{"prompt_tokens", 30}, {"completion_tokens", 4}}}},
       "Taip", true, 30, 4},
      {"openai white space", ai::Provider::OpenAi,
       {{"choices", json::array({{{"message", {{"content", " \n\t"}}}}})}}, "OpenAI grąžino tuščią atsakymą", false, 0,
       0},
      {"gemini no choices", ai::Provider::Gemini, {{"choices", json::array()}}, "Gemini grąžino tuščią atsakymą", false,
       0, 0},
      {"custom content null", ai::Provider::Custom,
       {{"choices", json::array({{{"message", {{"content", nullptr}}}}})}}, "AI modelio grąžino tuščią atsakymą", false,
       0, 0},
      {"odd chat tokens", ai::Provider::Custom,
       {{"choices", json::array({{{"message", {{"content", "ok"}}}}})},
        {"usage", {{"prompt_tokens", 1.5}, {"completion_tokens", -1}}}},
       "ok", true, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake.clear_rules();
    fake.add_rule(body_rule(200, c.reply.dump()));
    auto r = ai::complete(config(c.provider), "S", "U", 100);
    if (c.ok) {
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_EQ(*r, c.want);
    } else {
      EXPECT_EQ(error_of(r), c.want);
    }
    auto usage = ai::drain_usage();
    ASSERT_EQ(usage.size(), 1u);
    EXPECT_EQ(usage[0].ok, c.ok);
    EXPECT_EQ(usage[0].input_tokens, c.in);
    EXPECT_EQ(usage[0].output_tokens, c.out);
  }
}

TEST_F(AiClient, ErrorBodiesPerRoute) {
  struct Case {
    const char* name;
    ai::Provider provider;
    int status;
    std::string body;
    const char* want;  // exact, or a prefix when `prefix`
    bool prefix = false;
  } cases[] = {
      {"anthropic 401 with message", ai::Provider::Anthropic, 401,
       fakes::anthropic_error_body("authentication_error", "invalid x-api-key"),
       "Claude API klaida (401 Unauthorized): \"invalid x-api-key\""},
      {"anthropic 401 without message", ai::Provider::Anthropic, 401, R"({"type":"error","error":{"type":"x"}})",
       "Claude API klaida (401 Unauthorized): null"},
      {"anthropic 429", ai::Provider::Anthropic, 429, fakes::anthropic_error_body("rate_limit_error", "Slow down"),
       "Claude API klaida (429 Too Many Requests): \"Slow down\""},
      {"anthropic 500 text error", ai::Provider::Anthropic, 500, R"({"error":"boom"})",
       "Claude API klaida (500 Internal Server Error): null"},
      {"anthropic 502 html", ai::Provider::Anthropic, 502, fakes::html_error_page(502),
       "Claude API klaida (502 Bad Gateway): serveris atsakė ne JSON formatu"},
      {"openai object error", ai::Provider::OpenAi, 401, fakes::openai_error_body("Incorrect API key provided."),
       "OpenAI klaida (401 Unauthorized): Incorrect API key provided."},
      {"gemini list error", ai::Provider::Gemini, 400,
       fakes::gemini_list_error_body(400, "API key not valid.", "INVALID_ARGUMENT"),
       "Gemini klaida (400 Bad Request): API key not valid."},
      {"custom text error", ai::Provider::Custom, 404, R"({"error":"model \"x\" not found"})",
       "AI modelio klaida (404 Not Found): model \"x\" not found"},
      {"custom no message anywhere", ai::Provider::Custom, 500, R"({"detail":"x"})",
       "AI modelio klaida (500 Internal Server Error): nežinoma klaida"},
      {"openai 429 html", ai::Provider::OpenAi, 429, fakes::html_error_page(429),
       "OpenAI klaida (429 Too Many Requests): serveris atsakė ne JSON formatu"},
      {"gemini 502 html", ai::Provider::Gemini, 502, fakes::html_error_page(502),
       "Gemini klaida (502 Bad Gateway): serveris atsakė ne JSON formatu"},
      {"custom 500 html", ai::Provider::Custom, 500, fakes::html_error_page(500),
       "AI modelio klaida (500 Internal Server Error): serveris atsakė ne JSON formatu"},
      {"openai 200 html", ai::Provider::OpenAi, 200, fakes::html_error_page(200), "Netikėtas atsakymas: ", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake.clear_rules();
    fake.add_rule(body_rule(c.status, c.body, c.body[0] == '<' ? "text/html" : "application/json"));
    const std::string e = error_of(ai::complete(config(c.provider), "S", "U", 100));
    if (c.prefix) {
      EXPECT_EQ(e.rfind(c.want, 0), 0u) << e;
      EXPECT_EQ(e.find(std::to_string(c.status)), std::string::npos) << e;
    } else {
      EXPECT_EQ(e, c.want);
    }
    auto usage = ai::drain_usage();
    ASSERT_EQ(usage.size(), 1u);
    EXPECT_FALSE(usage[0].ok);
    EXPECT_EQ(usage[0].cost_usd, 0.0);
  }
}

TEST_F(AiClient, OpenAiCompatibleRequest) {
  struct Case {
    ai::Provider provider;
    uint32_t max_tokens;
    const char* member;
    int value;
  } cases[] = {
      {ai::Provider::OpenAi, 20, "max_completion_tokens", 4000},
      {ai::Provider::OpenAi, 1000, "max_completion_tokens", 4000},
      {ai::Provider::OpenAi, 1500, "max_completion_tokens", 6000},
      {ai::Provider::Gemini, 20, "max_tokens", 20},
      {ai::Provider::Custom, 1500, "max_tokens", 1500},
  };
  std::vector<std::string> paths;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(ai::provider_name(c.provider)) + " " + std::to_string(c.max_tokens));
    fake.clear_requests();
    ASSERT_TRUE(ai::complete(config(c.provider, " gpt-x "), "", "Klausimas", c.max_tokens).ok());
    auto reqs = fake.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].json, (json{{"model", "gpt-x"},
                                  {"messages", json::array({{{"role", "system"}, {"content", ""}},
                                                            {{"role", "user"}, {"content", "Klausimas"}}})},
                                  {c.member, c.value}}));
    EXPECT_EQ(reqs[0].header("Authorization").value_or(""), "Bearer K");
    paths.push_back(reqs[0].path);
  }
  EXPECT_EQ(paths, (std::vector<std::string>{"/openai/v1/chat/completions", "/openai/v1/chat/completions",
                                             "/openai/v1/chat/completions", "/gemini/v1beta/openai/chat/completions",
                                             "/custom/v1/chat/completions"}));
}

TEST_F(AiClient, CustomBaseAndKey) {
  struct Case {
    std::string base;
    std::string key;
    const char* auth;  // nullptr: no header
  } cases[] = {
      {fake.custom_base(), "", nullptr},
      {fake.custom_base() + "/", "  ", nullptr},
      {" " + fake.custom_base() + "// ", " sk-1 \n", "Bearer sk-1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base);
    fake.clear_requests();
    auto cfg = config(ai::Provider::Custom);
    cfg.base_url = c.base;
    cfg.api_key = c.key;
    ASSERT_TRUE(ai::complete(cfg, "S", "U", 10).ok());
    auto reqs = fake.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].path, "/custom/v1/chat/completions");
    if (c.auth)
      EXPECT_EQ(reqs[0].header("Authorization").value_or(""), c.auth);
    else
      EXPECT_FALSE(reqs[0].header("Authorization"));
  }
}

TEST_F(AiClient, EmptyCustomModelSendsNothing) {
  auto r = ai::complete(config(ai::Provider::Custom, " \t"), "S", "U", 10);
  EXPECT_EQ(error_of(r), "Nustatymuose pasirink AI modelį");
  EXPECT_TRUE(fake.requests().empty());
  auto usage = ai::drain_usage();
  ASSERT_EQ(usage.size(), 1u);
  EXPECT_FALSE(usage[0].ok);
  EXPECT_EQ(usage[0].provider, "custom");
  EXPECT_EQ(usage[0].input_tokens + usage[0].output_tokens, 0);
  EXPECT_EQ(usage[0].cost_usd, 0.0);
}

TEST_F(AiClient, NothingListening) {
  const std::string closed = "http://127.0.0.1:" + std::to_string(testing_support::free_port());
  auto custom = config(ai::Provider::Custom);
  custom.base_url = closed + "/v1 ";
  EXPECT_EQ(error_of(ai::complete(custom, "S", "U", 10)),
            "Nepavyko prisijungti prie " + closed + "/v1  – ar modelis paleistas?");
  auto openai = config(ai::Provider::OpenAi);
  openai.base_url = closed + "/v1";
  EXPECT_EQ(error_of(ai::complete(openai, "S", "U", 10)).rfind("Tinklo klaida: ", 0), 0u);
  auto api = config(ai::Provider::Anthropic);
  api.anthropic_api = closed;
  EXPECT_EQ(error_of(ai::complete(api, "S", "U", 10)).rfind("Tinklo klaida: ", 0), 0u);
  EXPECT_EQ(ai::drain_usage().size(), 3u);
}

// A provider that stalls or drops the connection ends the call with a
// network message once the time limit passes; nothing hangs.
TEST_F(AiClient, StallsAndDroppedConnectionsEndTheCall) {
  const ai::TimeLimits saved = ai::set_time_limits({std::chrono::milliseconds(2000), std::chrono::milliseconds(400),
                                                    std::chrono::milliseconds(400)});
  struct Case {
    const char* name;
    ai::Provider provider;
    AiRule::Drop drop;
    int delay_ms;
    const char* prefix;
  } cases[] = {
      {"anthropic stall", ai::Provider::Anthropic, AiRule::Drop::none, 5000, "Tinklo klaida: "},
      {"openai stall", ai::Provider::OpenAi, AiRule::Drop::none, 5000, "Tinklo klaida: "},
      {"custom stall", ai::Provider::Custom, AiRule::Drop::none, 5000, "Tinklo klaida: "},
      {"anthropic drop", ai::Provider::Anthropic, AiRule::Drop::before_status, 0, "Tinklo klaida: "},
      {"gemini drop", ai::Provider::Gemini, AiRule::Drop::before_status, 0, "Tinklo klaida: "},
      {"anthropic cut body", ai::Provider::Anthropic, AiRule::Drop::mid_body, 0, "Tinklo klaida: "},
      {"openai cut body", ai::Provider::OpenAi, AiRule::Drop::mid_body, 0, "Netikėtas atsakymas: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake.clear_rules();
    AiRule r;
    r.drop = c.drop;
    r.delay = std::chrono::milliseconds(c.delay_ms);
    fake.add_rule(r);
    const auto start = std::chrono::steady_clock::now();
    const std::string e = error_of(ai::complete(config(c.provider), "S", "U", 10));
    EXPECT_EQ(e.rfind(c.prefix, 0), 0u) << e;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  }
  ai::set_time_limits(saved);
  EXPECT_EQ(ai::drain_usage().size(), std::size(cases));
}

TEST(AiKey, PastedLineEndIsTrimmedAndABreakInsideRefused) {
  FakeAi fake;
  fake.require_key("sk-ant-1");
  testing_support::AppFixture f(fake.endpoints());
  ASSERT_TRUE(secrets::set("anthropic_api_key", "sk-ant-1\r\n").ok());
  auto cfg = f.state().ai("test");
  ASSERT_TRUE(cfg.ok()) << cfg.error();
  EXPECT_EQ(cfg->api_key, "sk-ant-1");
  EXPECT_EQ(cfg->anthropic_api, fake.base_url());
  EXPECT_TRUE(ai::complete(*cfg, "S", "U", 10).ok());

  ASSERT_TRUE(secrets::set("anthropic_api_key", "sk-ant\r\nX-Evil: 1").ok());
  auto bad = f.state().ai("test");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "AI raktas netinkamas (jame yra eilutės lūžis) – įvesk jį iš naujo nustatymuose");
  (void)ai::drain_usage();
}

}  // namespace
