/*
 * Checks what calendar_status reports as the fake Google is put into one condition after another,
 * and how calendar_login treats the account that signs in. The status tests share one fixture
 * state, so each simulated failure is lifted before the next. The sign-in test follows the stored
 * refresh token and the cached access token separately, since a login can change either.
 */
#include <gtest/gtest.h>

#include "app/platform_services.h"
#include "calendar/status.h"
#include "calendar_fixture.h"
#include "fakes/scripted_browser.h"

namespace {

using namespace cal_test;
using nlohmann::json;

class Status : public CalendarFixture {
 protected:
  json status() {
    auto a = f.call("calendar_status");
    EXPECT_TRUE(a.ok) << a.error;
    return a.value;
  }
};

TEST_F(Status, FiveStates) {
  EXPECT_EQ(status(), (json{{"state", "ok"}, {"email", kMe}, {"message", ""}}));
  // "ok" rests on an actual calendar search for a fixed uid, not just on having a token.
  EXPECT_NE(google.requests_to("/calendar/v3").back().target.find("iCalUID=tarnbell-busenos-patikra"), std::string::npos);

  google.calendar().deny_scope(kMe);
  EXPECT_EQ(status(), (json{{"state", "permission"}, {"email", kMe}, {"message", ""}}));
  google.calendar().deny_scope(kMe, false);

  google.calendar().disable_api();
  json api = status();
  EXPECT_EQ(api["state"], "api");
  std::string m = api["message"];
  // The program's own hint comes first and Google's explanation follows it. The tag that marks
  // this kind of error in stored invite rows must not reach the user.
  EXPECT_EQ(m.rfind("Google Cloud projekte neįjungtas Google Calendar API. Google Calendar API has not been used", 0), 0u) << m;
  EXPECT_EQ(m.find("[kalendorius-api]"), std::string::npos);
  google.calendar().disable_api(false);

  std::string long_text(1000, 'q');
  google.fail({"GET", "/calendar/v3", 500, json{{"error", {{"message", long_text}}}}.dump()});
  json error = status();
  EXPECT_EQ(error["state"], "error");
  // The limit of 300 covers the whole message: the prefix takes 52 characters, leaving 248 of the
  // 1000 letters.
  EXPECT_EQ(error["message"], ("Google Calendar klaida (500 Internal Server Error): " + long_text).substr(0, 300));

  // No refresh token and nothing cached: permission.
  secrets::remove(f.state().account().secret_key());
  f.state().auth().clear(f.state().account().secret_key());
  EXPECT_EQ(status(), (json{{"state", "permission"}, {"email", kMe}, {"message", ""}}));

  // No Gmail mailbox to serve.
  auto imap = f.add_imap("ona@imap.lt");
  ASSERT_TRUE(app::activate(f.state(), imap.id).ok());
  EXPECT_EQ(status(), (json{{"state", "no_account"}, {"email", ""}, {"message", "Reikia prijungtos Gmail dėžutės"}}));
  EXPECT_EQ(f.call("calendar_login").error, "Kalendoriui reikia prijungtos Gmail paskyros");
}

TEST_F(Status, SignInKeepsOnlyTheMailboxsAccount) {
  auto browser = std::make_shared<fakes::ScriptedBrowser>();
  // Only the browser is replaced; the other services remain the fixture's.
  app::set_platform_services({f.autostart, browser, f.files, f.data_dirs});
  const std::string key = f.state().account().secret_key();
  const std::string stored = *secrets::get(key);

  google.add_user("kitas@pastas.lt");
  google.set_signer("kitas@pastas.lt");
  auto wrong = f.call("calendar_login");
  EXPECT_EQ(wrong.error, "Prisijunk kaip " + kMe + " (prisijungta kaip kitas@pastas.lt)");
  // Storing the other account's token would make this mailbox work on someone else's calendar, so
  // the refused sign-in must leave the secret as it was.
  EXPECT_EQ(secrets::get(key), stored);

  // The same address in other letters is accepted; without a refresh token
  // in the answer the stored one stays and the access token is cached.
  ASSERT_TRUE(f.state().set("account_email", "Ona@Pastas.LT").ok());
  google.set_signer(kMe);
  google.set_issue_refresh_tokens(false);
  // With the cache emptied first, a token found in it later must have come from the login.
  f.state().auth().clear(key);
  auto ok = f.call("calendar_login");
  ASSERT_TRUE(ok.ok) << ok.error;
  EXPECT_EQ(ok.value, kMe);
  EXPECT_EQ(secrets::get(key), stored);
  int refreshes = google.refreshes();
  EXPECT_TRUE(f.state().auth().access_token("fake-client-id.apps.googleusercontent.com", "fake-client-secret", key).ok());
  // An unchanged refresh count shows that the access token came from the cache.
  EXPECT_EQ(google.refreshes(), refreshes);

  google.set_issue_refresh_tokens(true);
  ASSERT_TRUE(f.call("calendar_login").ok);
  EXPECT_NE(secrets::get(key), stored);
}

}  // namespace
