/*
 * Gives AI tests a running application wired to two fake servers. The AiFeature fixture sets up an
 * Anthropic key before each test; a test then stores mail, adds rules that choose a reply by a
 * fragment of the system prompt, calls the application and reads back the requests the fake
 * received.
 */
#pragma once
// An application over a fresh data folder whose AI provider is the fake and
// whose Google is the fake Google, with helpers to seed the active store,
// sign the main mailbox in and read what the fakes were asked.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ai/usage.h"
#include "fakes/ai_fake.h"
#include "fakes/google_fake.h"
#include "secrets/secrets.h"
#include "support/app_fixture.h"

namespace aitest {

// An empty subject becomes "Tema " plus the id, so "m1" gives "Tema m1". It reads m.id because id
// has already been moved from.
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
  // Usage records live outside the fixture, so they are drained before and after each test to keep
  // counts from mixing.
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
  // The error body has Anthropic's shape, matching the provider chosen in SetUp.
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
  // The main mailbox becomes a signed-in Gmail user of the fake Google.
  void sign_in(const std::string& email) {
    google.add_user(email);
    ASSERT_TRUE(f.state().set("google_client_id", "fake-client-id.apps.googleusercontent.com").ok());
    ASSERT_TRUE(secrets::set("google_client_secret", "fake-client-secret").ok());
    // The token is filed under the active account's key, so call this while main is active.
    ASSERT_TRUE(secrets::set(f.state().account().secret_key(), google.issue_refresh_token(email)).ok());
    ASSERT_TRUE(f.state().set("account_email", email).ok());
  }

  // Starts from Google's addresses and overlays the three AI ones. It is static because it runs
  // while the fixture's members are still being built.
  static Endpoints both(const fakes::FakeAi& ai, const fakes::FakeGoogle& g) {
    Endpoints e = g.endpoints();
    const Endpoints a = ai.endpoints();
    e.anthropic_api = a.anthropic_api;
    e.openai_api = a.openai_api;
    e.gemini_api = a.gemini_api;
    return e;
  }

  // The order matters: f is built from both fakes, so they must be declared before it, and they
  // are destroyed after it.
  fakes::FakeAi fake;
  fakes::FakeGoogle google;
  testing_support::AppFixture f{both(fake, google)};
};

inline constexpr const char* kNoKey = "Nustatymuose → AI įvesk Anthropic API raktą";

}  // namespace aitest
