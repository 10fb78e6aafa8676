#pragma once
// An application over a fresh data folder whose AI provider is the fake,
// with helpers to seed the active store and read what the fake was asked.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ai/usage.h"
#include "fakes/ai_fake.h"
#include "secrets/secrets.h"
#include "support/app_fixture.h"

namespace aitest {

inline db::Message mail(std::string id, std::string thread, int64_t date, std::string labels = "INBOX",
                        std::string subject = "", std::string body = "tekstas") {
  db::Message m;
  m.id = std::move(id);
  m.thread_id = std::move(thread);
  m.internal_date = date;
  m.labels = std::move(labels);
  m.subject = subject.empty() ? "Tema " + m.id : std::move(subject);
  m.from_addr = "Jonas <jonas@pvz.lt>";
  m.to_addr = "as@pvz.lt";
  m.date = "Mon, 1 Jan 2024 10:00:00 +0200";
  m.body_text = std::move(body);
  return m;
}

class AiFeature : public ::testing::Test {
 protected:
  void SetUp() override {
    (void)ai::drain_usage();
    for (const char* k : {"anthropic_api_key", "openai_api_key", "gemini_api_key", "custom_ai_key"}) secrets::remove(k);
    ASSERT_TRUE(secrets::set("anthropic_api_key", "K").ok());
    ASSERT_TRUE(f.state().set("ai_provider", "api").ok());
  }
  void TearDown() override { (void)ai::drain_usage(); }

  void put(const db::Message& m) { ASSERT_TRUE(f.state().db()->upsert(m).ok()); }
  void answer(const std::string& system_contains, const std::string& text, int times = -1) {
    fakes::AiRule r;
    r.system_contains = system_contains;
    r.text = text;
    r.times = times;
    fake.add_rule(r);
  }
  void fail(const std::string& system_contains, int times = -1) {
    fakes::AiRule r;
    r.system_contains = system_contains;
    r.status = 500;
    r.body = fakes::anthropic_error_body("api_error", "Sugedo");
    r.times = times;
    fake.add_rule(r);
  }
  std::vector<fakes::AiRequest> asked() const { return fake.requests(); }
  void no_key() { secrets::remove("anthropic_api_key"); }

  fakes::FakeAi fake;
  testing_support::AppFixture f{fake.endpoints()};
};

inline constexpr const char* kNoKey = "Nustatymuose → AI įvesk Anthropic API raktą";

}  // namespace aitest
