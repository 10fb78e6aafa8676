/*
 * Runs AuthState against a fake token endpoint and a fake vault. The key given to access_token
 * names both the cached access token and the stored refresh token: a cached token with enough time
 * left is returned at once, otherwise the refresh token is posted to the endpoint and the reply
 * cached. The endpoint's request count therefore shows whether a token came from the cache or the
 * network. Secrets are shared by the whole process, so each test sets them up and puts them back.
 */
#include "auth/auth_state.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "fakes/fake_token_endpoint.h"
#include "fakes/fake_vault.h"
#include "secrets/secrets.h"
#include "secrets/testing.h"
#include "support/ports.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;

// Each test builds its own AuthState, after it has settled the endpoints, the clock and the time
// limit that the constructor takes.
class AuthStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    secrets::testing::reset(&vault, false);
    secrets::set_file(dir / "secrets.json");
    endpoints.google_token = endpoint.url();
  }
  // Runs before the members are destroyed, so the secrets code lets go of `vault` while it still
  // exists.
  void TearDown() override { secrets::testing::reset(nullptr, std::nullopt); }

  // A clock the test moves by hand.
  auth::AuthState::Clock manual_clock() {
    // The lambda reads `now_s` at each call, so a later change moves the time of an AuthState
    // already built. It holds `this`, so it must not outlive the fixture.
    return [this] { return Clock::time_point(std::chrono::seconds(now_s.load())); };
  }

  testing_support::TempDir dir;
  fakes::FakeVault vault;
  fakes::FakeTokenEndpoint endpoint;
  Endpoints endpoints;
  std::atomic<long long> now_s{1'800'000'000};
};

TEST_F(AuthStateTest, RefreshesWithTheStoredTokenAndCachesTheReply) {
  ASSERT_TRUE(secrets::set("google_refresh_token", "rt-main").ok());
  auth::AuthState auth(endpoints);
  auto t = auth.access_token("cid", "csecret", "google_refresh_token");
  ASSERT_TRUE(t.ok()) << t.error();
  EXPECT_EQ(*t, "at-1");
  ASSERT_EQ(endpoint.forms().size(), 1u);
  // A form is a sequence of name and value pairs, so this fixes the order of the fields as well as
  // their content.
  EXPECT_EQ(endpoint.forms()[0], (fakes::FakeTokenEndpoint::Form{{"client_id", "cid"},
                                                                  {"client_secret", "csecret"},
                                                                  {"refresh_token", "rt-main"},
                                                                  {"grant_type", "refresh_token"}}));
  // The second call is answered from the cache: the count below is still 1.
  EXPECT_EQ(*auth.access_token("cid", "csecret", "google_refresh_token"), "at-1");
  EXPECT_EQ(endpoint.requests(), 1);
}

TEST_F(AuthStateTest, FailuresCarryTheirMessagesAndLeaveTheCacheAlone) {
  auth::AuthState auth(endpoints);
  // No refresh token is stored under this key, so the call fails before anything is sent.
  auto none = auth.access_token("c", "s", "google_refresh_token:a1");
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(), "Neprisijungta prie Gmail");
  EXPECT_EQ(endpoint.requests(), 0);

  ASSERT_TRUE(secrets::set("google_refresh_token:a1", "rt").ok());
  // A refused refresh asks for a new sign-in and quotes the body in brackets, even an empty one.
  // The 200 replies cannot be used: no token, a lifetime that is a string or negative, a repeated
  // key, or no JSON at all.
  struct Case {
    int status;
    std::string body;
    std::string message;
  } cases[] = {
      {400, R"({"error":"invalid_grant"})",
       R"(Nepavyko atnaujinti Gmail prisijungimo – prisijunk iš naujo. ({"error":"invalid_grant"}))"},
      {401, "", "Nepavyko atnaujinti Gmail prisijungimo – prisijunk iš naujo. ()"},
      {200, R"({"expires_in":3599})", ""},
      {200, R"({"access_token":"x","expires_in":"3599"})", ""},
      {200, R"({"access_token":"x","expires_in":-5})", ""},
      {200, R"({"access_token":"x","access_token":"y","expires_in":3599})", ""},
      {200, "<html>", ""},
  };
  for (const auto& c : cases) {
    endpoint.reply(c.status, c.body);
    auto r = auth.access_token("", "", "google_refresh_token:a1");
    ASSERT_FALSE(r.ok()) << c.body;
    // An empty message marks a reply that could not be read; only the start of its error is
    // compared, as the rest is detail about the parsing.
    if (!c.message.empty())
      EXPECT_EQ(r.error(), c.message);
    else
      EXPECT_EQ(r.error().rfind("Nepavyko perskaityti atsakymo: ", 0), 0u) << r.error();
  }
  // Empty client credentials went out unchanged.
  EXPECT_EQ(endpoint.forms().back()[0], (std::pair<std::string, std::string>{"client_id", ""}));

  // Nothing was cached by the failures: a good reply is fetched next.
  endpoint.reply(200, R"({"access_token":"good","expires_in":3599,"refresh_token":"rt-new"})");
  EXPECT_EQ(*auth.access_token("", "", "google_refresh_token:a1"), "good");
  // A refresh token in the reply leaves the stored one alone.
  EXPECT_EQ(secrets::get("google_refresh_token:a1"), "rt");
}

TEST_F(AuthStateTest, UnreachableEndpointIsANetworkError) {
  ASSERT_TRUE(secrets::set("google_refresh_token", "rt").ok());
  // Nothing is expected to listen on a free port, so the connection itself fails. The address is
  // changed before the AuthState is built from it.
  endpoints.google_token = "http://127.0.0.1:" + std::to_string(testing_support::free_port()) + "/token";
  auth::AuthState auth(endpoints);
  auto r = auth.access_token("c", "s", "google_refresh_token");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("Tinklo klaida: ", 0), 0u) << r.error();
}

TEST_F(AuthStateTest, TokenIsHandedOutUntilTwoMinutesBeforeExpiry) {
  auth::AuthState auth(endpoints, manual_clock());
  // A sign-in without a refresh token: only the stored access token exists.
  auth.store("google_refresh_token", auth::TokenResp{"signin-at", 600, std::nullopt});
  // 479 seconds pass, leaving 121 of the 600: one more than the two-minute margin, so the token is
  // still good.
  now_s += 600 - 121;
  EXPECT_EQ(*auth.access_token("c", "s", "google_refresh_token"), "signin-at");
  now_s += 1;  // exactly 120 s left: refreshed, not handed out
  auto r = auth.access_token("c", "s", "google_refresh_token");
  // The error shows that the stored token was passed over: a refresh was tried and found no
  // refresh token.
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Neprisijungta prie Gmail");

  ASSERT_TRUE(secrets::set("google_refresh_token", "rt").ok());
  EXPECT_EQ(*auth.access_token("c", "s", "google_refresh_token"), "at-1");
  // The wall clock going back keeps the token in use.
  now_s -= 100000;
  // A clock set back makes the token seem to have more time left, not less, so no second request
  // is made.
  EXPECT_EQ(*auth.access_token("c", "s", "google_refresh_token"), "at-1");
  EXPECT_EQ(endpoint.requests(), 1);
}

TEST_F(AuthStateTest, KeysAreIndependentAndClearDropsOne) {
  auth::AuthState auth(endpoints);
  auth.store("google_refresh_token", auth::TokenResp{"main-at", 3600, std::nullopt});
  auth.store("google_refresh_token:a2", auth::TokenResp{"a2-at", 3600, std::nullopt});
  // Drops the cached access token of this key alone; clearing a key that was never stored does
  // nothing. With no refresh token to fall back on, the next call for the cleared key must fail.
  auth.clear("google_refresh_token");
  auth.clear("never-there");
  EXPECT_EQ(auth.access_token("c", "s", "google_refresh_token").error(), "Neprisijungta prie Gmail");
  EXPECT_EQ(*auth.access_token("c", "s", "google_refresh_token:a2"), "a2-at");
}

TEST_F(AuthStateTest, HugeLifetimeDoesNotOverflow) {
  auth::AuthState auth(endpoints);
  // Adding this many seconds to the present would overflow. An expiry that wrapped into the past
  // would force a refresh, and "k" has no refresh token, so the call below would fail.
  auth.store("k", auth::TokenResp{"forever", UINT64_MAX, std::nullopt});
  EXPECT_EQ(*auth.access_token("c", "s", "k"), "forever");
  ASSERT_TRUE(secrets::set("k2", "rt").ok());
  endpoint.reply(200, R"({"access_token":"big","expires_in":18446744073709551615})");
  EXPECT_EQ(*auth.access_token("c", "s", "k2"), "big");
  // The same lifetime arriving in a reply must be cached too: two calls, one request.
  EXPECT_EQ(*auth.access_token("c", "s", "k2"), "big");
  EXPECT_EQ(endpoint.requests(), 1);
}

TEST_F(AuthStateTest, ConcurrentCallersShareOneRefresh) {
  ASSERT_TRUE(secrets::set("google_refresh_token", "rt").ok());
  // The slow reply keeps the first refresh under way while the other callers arrive.
  endpoint.delay(200ms);
  auth::AuthState auth(endpoints);
  // Storing and then clearing leaves no usable token, so all twelve callers start out needing a
  // refresh.
  auth.store("google_refresh_token", auth::TokenResp{"old", 3600, std::nullopt});
  auth.clear("google_refresh_token");
  constexpr int kCallers = 12;
  std::vector<std::thread> ts;
  std::atomic<int> got{0};
  for (int i = 0; i < kCallers; ++i)
    ts.emplace_back([&] {
      auto r = auth.access_token("c", "s", "google_refresh_token");
      if (r.ok() && *r == "at-1") ++got;
    });
  for (auto& t : ts) t.join();
  EXPECT_EQ(got.load(), kCallers);
  EXPECT_EQ(endpoint.requests(), 1);
}

TEST_F(AuthStateTest, StalledEndpointTimesOutAndReleasesTheLock) {
  ASSERT_TRUE(secrets::set("google_refresh_token", "rt").ok());
  endpoint.delay(20s);
  // The last argument limits a request to 500 ms, far below the 20 s that the endpoint stalls.
  auth::AuthState auth(endpoints, {}, 500ms);
  auth.store("google_refresh_token:a1", auth::TokenResp{"a1-at", 3600, std::nullopt});
  auto t0 = std::chrono::steady_clock::now();
  std::thread other;
  std::atomic<bool> other_done{false};
  std::string other_token;
  auto stalled = std::thread([&] {
    auto r = auth.access_token("c", "s", "google_refresh_token");
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.error().rfind("Tinklo klaida: ", 0), 0u) << r.error();
  });
  // Gives the stalled call time to start its refresh first, yet ends well inside its 500 ms.
  std::this_thread::sleep_for(100ms);
  // Another mailbox waits behind the refresh, then gets its cached token.
  other = std::thread([&] {
    // A failure becomes an empty string, which the comparison after the joins reports.
    other_token = auth.access_token("c", "s", "google_refresh_token:a1").value_or("");
    other_done = true;
  });
  stalled.join();
  other.join();
  auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_TRUE(other_done);
  EXPECT_EQ(other_token, "a1-at");
  // Five seconds leaves room for a slow machine but is far under 20 s, so passing means that the
  // time limit ended the wait, not the endpoint's reply.
  EXPECT_LT(took, 5s);
}

}  // namespace
