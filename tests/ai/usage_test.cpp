/*
 * Checks how AI calls are priced and logged: the price chosen by provider and model name, and the
 * buffer that record() fills and drain_usage() empties. The buffer outlives a single test, so the
 * fixture drains it before and after each one; otherwise leftover records would be counted in the
 * next.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "ai/usage.h"

namespace {

using ai::Provider;

// Family names are found anywhere in the model name, ignoring case, and the order of the checks
// matters: "nano-mini" gets the nano price. A custom provider costs nothing even under a known
// model name.
TEST(AiPrices, ByProviderAndModelFamily) {
  struct Case {
    Provider provider;
    const char* model;
    double in, out;
  } cases[] = {
      {Provider::OpenAi, "GPT-5-MINI", 0.25, 2.00},
      {Provider::OpenAi, "gpt-5-nano", 0.05, 0.40},
      {Provider::OpenAi, "nano-mini", 0.05, 0.40},
      {Provider::OpenAi, "gpt-5", 1.25, 10.00},
      {Provider::Gemini, "gemini-2.5-flash-lite", 0.10, 0.40},
      {Provider::Gemini, "gemini-2.5-flash", 0.30, 2.50},
      {Provider::Gemini, "gemini-2.5-pro", 1.25, 10.00},
      {Provider::Custom, "gpt-5-mini", 0, 0},
      {Provider::Anthropic, "claude-haiku-5-5", 0.10, 0.50},
      {Provider::Anthropic, "Claude-OPUS-5", 4.00, 20.00},
      {Provider::ClaudeCode, "haiku", 0.10, 0.50},
      {Provider::ClaudeCode, "fable", 10.00, 50.00},
      {Provider::Anthropic, "mythos-1", 10.00, 50.00},
      {Provider::Anthropic, "sonnet", 2.00, 10.00},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model);
    EXPECT_EQ(ai::prices(c.provider, c.model), (ai::Prices{c.in, c.out}));
  }
}

class AiRecord : public ::testing::Test {
 protected:
  void SetUp() override { (void)ai::drain_usage(); }
  void TearDown() override { (void)ai::drain_usage(); }

  // Needs an empty buffer on entry, since it expects exactly one record. The empty check keeps
  // recs[0] from being read after a failed expectation.
  ai::UsageRec one(Provider p, const char* model, uint64_t in, uint64_t out, std::optional<double> cost,
                   bool ok = true) {
    ai::AiConfig c;
    c.feature = "digest";
    c.provider = p;
    c.model = model;
    ai::record(c, in, out, cost, ok);
    auto recs = ai::drain_usage();
    EXPECT_EQ(recs.size(), 1u);
    return recs.empty() ? ai::UsageRec{} : recs[0];
  }
};

TEST_F(AiRecord, CostFromThePriceTableOrTheTool) {
  // Prices are per million tokens: 1000 × 4.00 + 500 × 20.00 = 14,000, which gives 0.014.
  EXPECT_DOUBLE_EQ(one(Provider::Anthropic, "x-opus-y", 1000, 500, std::nullopt).cost_usd, 0.014);
  EXPECT_DOUBLE_EQ(one(Provider::Anthropic, "claude-haiku-5-5", 1000, 500, std::nullopt).cost_usd, 0.00035);
  // A cost passed in wins over the table, which would give 0.00035 here.
  EXPECT_DOUBLE_EQ(one(Provider::ClaudeCode, "haiku", 1000, 500, 0.0123).cost_usd, 0.0123);
  EXPECT_EQ(one(Provider::Custom, "big", 50'000'000, 9'000'000, std::nullopt).cost_usd, 0.0);
  // Counts past what the store's integers hold are kept at their largest.
  auto huge = one(Provider::Custom, "x", UINT64_MAX, 1, std::nullopt);
  EXPECT_EQ(huge.input_tokens, INT64_MAX);
}

TEST_F(AiRecord, RecordCarriesTheCallsConfiguration) {
  const int64_t before = ai::now_ms();
  // The model name is stored with its spaces and capitals, although pricing ignores case.
  auto r = one(Provider::Gemini, " Gemini-X ", 0, 0, 0.0, false);
  EXPECT_GE(r.ts, before);
  EXPECT_LE(r.ts, ai::now_ms());
  EXPECT_EQ(r.feature, "digest");
  EXPECT_EQ(r.provider, "gemini");
  EXPECT_EQ(r.model, " Gemini-X ");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.cost_usd, 0.0);
}

TEST_F(AiRecord, DrainKeepsOrderAndEmptiesTheBuffer) {
  ai::AiConfig c;
  for (const char* f : {"a", "b", "c"}) {
    c.feature = f;
    ai::record(c, 1, 1, std::nullopt, true);
  }
  auto recs = ai::drain_usage();
  ASSERT_EQ(recs.size(), 3u);
  EXPECT_EQ(recs[0].feature + recs[1].feature + recs[2].feature, "abc");
  EXPECT_TRUE(ai::drain_usage().empty());
}

}  // namespace
