/*
 * Runs the AI commands end to end: a test calls a command by name through the application fixture,
 * the command talks HTTP to a local fake service, and the test then checks the answer, the
 * requests the fake stored and the queue of usage records. Stored keys and the usage queue are
 * reached through free functions rather than the fixture, so setup clears both to keep one test
 * from affecting the next. The last test calls the date arithmetic behind the usage report
 * directly.
 */
#include <gtest/gtest.h>

#include <limits>

#include "ai/models.h"
#include "ai/usage.h"
#include "fakes/ai_fake.h"
#include "secrets/secrets.h"
#include "support/app_fixture.h"
#include "support/ports.h"

namespace {

using app::Json;
using fakes::FakeAi;
using testing_support::AppFixture;
using json = nlohmann::json;

class AiCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    (void)ai::drain_usage();
    // A key left behind would change results: TestAiFailures, for one, expects the missing-key
    // error and needs these entries gone.
    for (const char* k : {"anthropic_api_key", "openai_api_key", "gemini_api_key", "custom_ai_key"}) secrets::remove(k);
  }
  void TearDown() override { (void)ai::drain_usage(); }

  // Chooses the provider through saved settings. ASSERT inside a helper leaves only the helper, so
  // after a failed write the calling test still goes on. The default argument also blanks a base
  // address saved earlier.
  void use(const char* provider, const char* custom_base = "") {
    ASSERT_TRUE(f.state().set("ai_provider", provider).ok());
    ASSERT_TRUE(f.state().set("custom_base_url", custom_base).ok());
  }

  // The order of these two members matters: f is built from fake.endpoints(), so fake has to come
  // first. Destruction runs in reverse, so the application goes away before the server it talks
  // to.
  FakeAi fake;
  AppFixture f{fake.endpoints()};
};

TEST_F(AiCommands, TestAiSendsItsFixedPrompt) {
  ASSERT_TRUE(secrets::set("anthropic_api_key", "K").ok());
  use("api");
  auto a = f.call("test_ai");
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_EQ(a.value, "Veikia");
  auto reqs = fake.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].json["system"], "Atsakyk vienu žodžiu.");
  EXPECT_EQ(reqs[0].user(), "Parašyk: Veikia");
  EXPECT_EQ(reqs[0].json["max_tokens"], 20);
  // The test stores no model, so the request carries the provider's default.
  EXPECT_EQ(reqs[0].json["model"], "claude-haiku-5-5");
  auto usage = ai::drain_usage();
  ASSERT_EQ(usage.size(), 1u);
  EXPECT_EQ(usage[0].feature, "test");
}

TEST_F(AiCommands, TestAiFailures) {
  use("openai");
  auto missing = f.call("test_ai");
  EXPECT_EQ(missing.error, "Nustatymuose → AI įvesk OpenAI API raktą");
  // A missing key stops the call before a usage record is made. The missing model below also sends
  // no request, yet it leaves one failed record.
  EXPECT_TRUE(ai::drain_usage().empty());

  use("custom", fake.custom_base().c_str());
  auto no_model = f.call("test_ai");
  EXPECT_EQ(no_model.error, "Nustatymuose pasirink AI modelį");
  EXPECT_TRUE(fake.requests().empty());
  auto usage = ai::drain_usage();
  ASSERT_EQ(usage.size(), 1u);
  EXPECT_FALSE(usage[0].ok);
  EXPECT_EQ(usage[0].feature, "test");
}

TEST_F(AiCommands, ModelListIsCleanedAndSorted) {
  json data = json::array();
  // Repeated "models/" prefixes are stripped, so the first two ids both become "gemini-x" and
  // collapse into one entry, as the two "alpha" do. Ids naming other kinds of model are dropped
  // whatever their case, as "TTS-1" and "gpt-IMAGE-1" show.
  for (const char* id : {"models/models/gemini-x", "models/gemini-x", "text-embedding-3", "TTS-1", "gpt-IMAGE-1",
                         "Zeta", "alpha", "gpt-5-mini", "o4-mini", "whisper-1", "dall-e-3", "omni-moderation",
                         "gpt-4o-transcribe", "gpt-realtime", "gpt-search", "veo-3", "imagen-4", "aqa", "audio-x",
                         "alpha"})
    data.push_back({{"id", id}, {"object", "model"}});
  // An entry with no id, or with an id that is not a string, is skipped and does not fail the
  // list.
  data.push_back({{"object", "model"}});
  data.push_back({{"id", 5}});
  fake.set_models(data);
  ASSERT_TRUE(secrets::set("gemini_api_key", " gk \n").ok());
  auto a = f.call("ai_models", {{"provider", "gemini"}, {"baseUrl", "http://127.0.0.1:9/elsewhere"}});
  ASSERT_TRUE(a.ok) << a.error;
  // Sorting goes by byte value, which puts "Zeta" ahead of the lower-case names.
  EXPECT_EQ(a.value, Json::array({"Zeta", "alpha", "gemini-x", "gpt-5-mini", "o4-mini"}));
  auto reqs = fake.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "GET");
  // The request reached the fake, so the typed baseUrl has no effect for this provider. The stored
  // key loses its surrounding whitespace before it goes into the header below.
  EXPECT_EQ(reqs[0].path, "/gemini/v1beta/openai/models");
  EXPECT_EQ(reqs[0].header("Authorization").value_or(""), "Bearer gk");
}

TEST_F(AiCommands, ModelListAddress) {
  // A key of spaces alone counts as no key, so even the custom provider sends no Authorization
  // header.
  ASSERT_TRUE(secrets::set("custom_ai_key", "  ").ok());
  struct Case {
    const char* name;
    Json args;
    const char* saved_custom;
    const char* path;  // the request's path, or nullptr for "Įvesk modelio adresą"
  } cases[] = {
      {"api", {{"provider", "api"}, {"baseUrl", fake.custom_base()}}, "", nullptr},
      {"claude_code", {{"provider", "claude_code"}, {"baseUrl", fake.custom_base()}}, "", nullptr},
      {"unknown word is api", {{"provider", "Custom"}, {"baseUrl", fake.custom_base()}}, "", nullptr},
      {"custom, blank and nothing saved", {{"provider", "custom"}, {"baseUrl", "  "}}, "", nullptr},
      {"custom, typed wins over saved", {{"provider", "custom"}, {"baseUrl", fake.base_url() + "/typed/v1/"}},
       "http://127.0.0.1:9/saved", "/typed/v1/models"},
      {"custom, saved when none typed", {{"provider", "custom"}, {"baseUrl", nullptr}},
       " http://127.0.0.1:PORT/saved ", "/saved/models"},
      {"openai ignores the typed one", {{"provider", "openai"}, {"baseUrl", "http://127.0.0.1:9/x"}}, "",
       "/openai/v1/models"},
  };
  // An address is typed, saved or fixed by the provider. The typed one beats the saved one for
  // "custom", and a null falls back to the saved one. Outer spaces and a trailing slash are
  // removed before "/models" is added, so "/typed/v1/" gives "/typed/v1/models".
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string saved = c.saved_custom;
    // The fake's port is known only at run time, so the table holds a marker that is replaced
    // here.
    if (auto p = saved.find("PORT"); p != std::string::npos) saved.replace(p, 4, std::to_string(fake.port()));
    ASSERT_TRUE(f.state().set("custom_base_url", saved).ok());
    // Each case counts its own requests, so those of the case before must go.
    fake.clear_requests();
    auto a = f.call("ai_models", c.args);
    if (!c.path) {
      EXPECT_EQ(a.error, "Įvesk modelio adresą");
      EXPECT_TRUE(fake.requests().empty());
      continue;
    }
    ASSERT_TRUE(a.ok) << a.error;
    auto reqs = fake.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].path, c.path);
    EXPECT_FALSE(reqs[0].header("Authorization"));
  }
  EXPECT_TRUE(ai::drain_usage().empty());
}

TEST_F(AiCommands, ModelListErrors) {
  ASSERT_TRUE(secrets::set("openai_api_key", "K").ok());
  fake.require_key("other");
  EXPECT_EQ(f.call("ai_models", {{"provider", "openai"}}).error,
            "Klaida (401 Unauthorized): Incorrect API key provided.");
  // An empty required key lifts the check again for the requests that follow.
  fake.require_key("");

  fakes::AiRule html;
  html.route = fakes::AiRoute::models;
  html.status = 502;
  html.body = fakes::html_error_page(502);
  html.content_type = "text/html";
  // The rule is used up after one request, so it cannot also answer the later call.
  html.times = 1;
  fake.add_rule(html);
  const std::string e = f.call("ai_models", {{"provider", "openai"}}).error;
  // The body decides the message here: a page that is not JSON gives the reading error even though
  // the status is 502. Only the start is compared, because the rest is parser detail.
  EXPECT_EQ(e.rfind("Nepavyko perskaityti atsakymo: ", 0), 0u) << e;

  fakes::AiRule no_list;
  no_list.route = fakes::AiRoute::models;
  no_list.body = R"({"data": {"id": "x"}})";
  no_list.times = 1;
  fake.add_rule(no_list);
  // An object where the list should be counts as an empty list, not as an error.
  EXPECT_EQ(f.call("ai_models", {{"provider", "openai"}}).value, Json::array());

  const std::string closed = "http://127.0.0.1:" + std::to_string(testing_support::free_port());
  const std::string c = f.call("ai_models", {{"provider", "custom"}, {"baseUrl", closed}}).error;
  EXPECT_EQ(c.rfind("Nepavyko prisijungti: ", 0), 0u) << c;
}

TEST_F(AiCommands, UsageReportFlushesFirst) {
  ai::AiConfig c;
  c.feature = "digest";
  c.provider = ai::Provider::Anthropic;
  c.model = "x-opus";
  // No cost is passed, yet the total below is 0.014, so the report's amount is derived for this
  // record. The second record passes 0.0 and adds nothing.
  ai::record(c, 1000, 500, std::nullopt, true);
  ai::record(c, 0, 0, 0.0, false);
  auto a = f.call("ai_usage", {{"days", 7}});
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_EQ(a.value["total"]["calls"], 2);
  EXPECT_EQ(a.value["total"]["errors"], 1);
  EXPECT_DOUBLE_EQ(a.value["total"]["cost_usd"].get<double>(), 0.014);
  EXPECT_EQ(a.value["by_model"][0]["key"], "api · x-opus");
  // The command moved the queued records into storage before it counted, which is why the later
  // calls still find two.
  EXPECT_TRUE(ai::drain_usage().empty());

  // Days far past the range hold at its ends instead of wrapping round.
  EXPECT_EQ(f.call("ai_usage", {{"days", std::numeric_limits<int64_t>::max()}}).value["total"]["calls"], 2);
  EXPECT_EQ(f.call("ai_usage", {{"days", std::numeric_limits<int64_t>::min()}}).value["total"]["calls"], 0);
  EXPECT_EQ(f.call("ai_usage", {{"days", 0}}).value["total"]["calls"], 0);
  EXPECT_EQ(f.call("ai_usage").error, "invalid args `days` for command `ai_usage`: command ai_usage missing required key days");
}

TEST(UsageSince, SaturatesAtTheEnds) {
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min(), kMax = std::numeric_limits<int64_t>::max();
  // One day is 86,400,000 ms. Zero days gives the current time itself, and a negative count gives
  // a moment in the future.
  EXPECT_EQ(ai::usage_since(1'000'000'000'000, 1), 1'000'000'000'000 - 86'400'000);
  EXPECT_EQ(ai::usage_since(5, 0), 5);
  EXPECT_EQ(ai::usage_since(5, -1), 5 + 86'400'000);
  // Multiplying these day counts by a day's milliseconds would overflow. A huge count means "since
  // the beginning", a hugely negative one "since the end of time".
  EXPECT_EQ(ai::usage_since(1'765'000'000'000, kMax), kMin);
  EXPECT_EQ(ai::usage_since(1'765'000'000'000, kMin), kMax);
}

}  // namespace
