/*
 * Runs auth::login against a fake Google and a scripted browser, and compares its result with the
 * pages the browser was shown. Login has the consent address opened, waits on a loopback port for
 * a request carrying its own state, and exchanges the code found there for tokens. The success
 * page answers that request, not the exchange, so a run may show it and still fail. Tests call
 * wait_done() before they read pages(). Two tests at the top cover the random string, the code
 * challenge and the authorization address by themselves.
 */
#include <gtest/gtest.h>

#include <httplib.h>

#include "auth/login.h"
#include "fakes/google_fake.h"
#include "fakes/scripted_browser.h"

namespace {

using fakes::ScriptedBrowser;

const std::string kId = "fake-client-id.apps.googleusercontent.com";
const std::string kSecret = "fake-client-secret";

// Any HTTP answer counts as open, even a 404, because httplib's result is true once a response has
// arrived; a refused connection gives false.
bool port_open(const std::string& origin) {
  httplib::Client c(origin);
  c.set_connection_timeout(1);
  return static_cast<bool>(c.Get("/"));
}

std::string origin_of(const std::string& url) { return url.substr(0, url.find('/', 8)); }

TEST(RandomString, LengthAndAlphabet) {
  std::string s = auth::random_string(4000);
  ASSERT_EQ(s.size(), 4000u);
  EXPECT_EQ(s.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"), std::string::npos);
  // Two equal strings of 24 characters are too unlikely to make this check fail by chance.
  EXPECT_NE(auth::random_string(24), auth::random_string(24));
  // RFC 7636 appendix B.
  EXPECT_EQ(auth::code_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(AuthorizationUrl, QueryInFixedOrder) {
  // The address is compared whole, so the order of parameters counts as well as their encoding:
  // the space in "id 1" and the one between the two scopes both become "+".
  EXPECT_EQ(auth::authorization_url("https://a/o/oauth2/v2/auth", "id 1", "http://127.0.0.1:5000", "ch", "st"),
            "https://a/o/oauth2/v2/auth?client_id=id+1&redirect_uri=http%3A%2F%2F127.0.0.1%3A5000"
            "&response_type=code&scope=https%3A%2F%2Fwww.googleapis.com%2Fauth%2Fgmail.modify+"
            "https%3A%2F%2Fwww.googleapis.com%2Fauth%2Fcalendar.events&code_challenge=ch"
            "&code_challenge_method=S256&access_type=offline&prompt=consent&state=st");
}

TEST(SignIn, StrayAndForgedRequestsAreRefusedThenTheRedirectCompletes) {
  fakes::FakeGoogle google;
  google.add_user("ona@pastas.lt");
  ScriptedBrowser browser;
  // None of these carries the right state, so the sign-in must answer each one and go on waiting.
  browser.send_first({"/favicon.ico", "/?code=forged&state=wrong", "/?code=forged", "/?error=x&state=bad"});
  auto tokens = auth::login(google.endpoints(), browser, kId, kSecret);
  ASSERT_TRUE(tokens.ok()) << tokens.error();
  EXPECT_FALSE(tokens->access_token.empty());
  EXPECT_TRUE(tokens->refresh_token.has_value());
  // One exchange in all: the forged codes never reached Google.
  EXPECT_EQ(google.code_exchanges(), 1);
  EXPECT_NE(google.last_scope().find("https://www.googleapis.com/auth/calendar.events"), std::string::npos);

  browser.wait_done();
  auto pages = browser.pages();
  // Page 0 is Google's redirect, pages 1 to 4 answer the four early requests in order, and page 5
  // answers the real redirect.
  ASSERT_EQ(pages.size(), 6u);
  EXPECT_EQ(pages[0].status, 302);
  const int expected[] = {404, 400, 400, 400, 200};
  const char* headings[] = {"Nerasta", "Neteisinga užklausa", "Neteisinga užklausa", "Neteisinga užklausa",
                            "Prisijungta prie „Tarnbell“ ✓"};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(pages[i + 1].status, expected[i]) << pages[i + 1].url;
    EXPECT_EQ(pages[i + 1].content_type, "text/html; charset=utf-8");
    EXPECT_EQ(pages[i + 1].content_type_count, 1);
    EXPECT_EQ(pages[i + 1].body, auth::html_response(expected[i], headings[i]).body);
  }
  // The listener is gone once the sign-in is over.
  ASSERT_TRUE(browser.redirect().has_value());
  EXPECT_FALSE(port_open(origin_of(*browser.redirect())));
}

TEST(SignIn, AnyPathWithTheRightStateDecidesAndNothingIsAnsweredAfter) {
  fakes::FakeGoogle google;
  google.add_user("ona@pastas.lt");
  ScriptedBrowser browser;
  // {state} stands for the real state of this sign-in, so the request decides the outcome despite
  // its odd path and a code Google never issued.
  browser.send_first({"/kitur/kelias?code=ne-tas&state={state}"});
  auto tokens = auth::login(google.endpoints(), browser, kId, kSecret);
  ASSERT_FALSE(tokens.ok());
  // That code was exchanged, and Google did not know it.
  EXPECT_EQ(tokens.error().rfind("Nepavyko gauti Google rakto: ", 0), 0u) << tokens.error();
  browser.wait_done();
  auto pages = browser.pages();
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(pages[1].status, 200);
  EXPECT_EQ(pages[1].body, auth::html_response(200, "Prisijungta prie „Tarnbell“ ✓").body);
  // Google's own redirect came after the decision: no page of the listener's.
  EXPECT_NE(pages[2].status, 200);
  EXPECT_EQ(pages[2].body.find("<h2>"), std::string::npos);
}

TEST(SignIn, ErrorRedirectEndsTheSignIn) {
  fakes::FakeGoogle google;
  google.add_user("ona@pastas.lt");
  google.deny_consent("access_denied");
  ScriptedBrowser browser;
  auto tokens = auth::login(google.endpoints(), browser, kId, kSecret);
  ASSERT_FALSE(tokens.ok());
  // An error ends the sign-in only when its state is right; the earlier test sends error=x with a
  // bad state and still completes.
  EXPECT_EQ(tokens.error(), "Google grąžino klaidą: access_denied");
  browser.wait_done();
  EXPECT_EQ(browser.pages().back().status, 400);
  EXPECT_EQ(browser.pages().back().body, auth::html_response(400, "Prisijungimas atšauktas").body);
  EXPECT_EQ(google.code_exchanges(), 0);
}

TEST(SignIn, RefusedExchangeAfterTheSuccessPage) {
  fakes::FakeGoogle google;
  google.add_user("ona@pastas.lt");
  ScriptedBrowser browser;
  auto tokens = auth::login(google.endpoints(), browser, kId, "wrong-secret");
  ASSERT_FALSE(tokens.ok());
  EXPECT_EQ(tokens.error().rfind("Nepavyko gauti Google rakto: ", 0), 0u) << tokens.error();
  EXPECT_NE(tokens.error().find("invalid_client"), std::string::npos);
  browser.wait_done();
  EXPECT_EQ(browser.pages().back().status, 200);
}

TEST(SignIn, BrowserThatCannotOpen) {
  fakes::FakeGoogle google;
  google.add_user("ona@pastas.lt");
  ScriptedBrowser browser(ScriptedBrowser::Mode::Refuse);
  auto tokens = auth::login(google.endpoints(), browser, kId, kSecret);
  ASSERT_FALSE(tokens.ok());
  EXPECT_EQ(tokens.error(), "Nepavyko atidaryti naršyklės: naršyklė neįdiegta");
}

TEST(SignIn, NoRedirectWithinTheWaitTimesOutAndReleasesThePort) {
  fakes::FakeGoogle google;
  google.add_user("ona@pastas.lt");
  ScriptedBrowser browser(ScriptedBrowser::Mode::Ignore);
  auto tokens = auth::login(google.endpoints(), browser, kId, kSecret, std::chrono::seconds(1));
  ASSERT_FALSE(tokens.ok());
  EXPECT_EQ(tokens.error(), "Baigėsi prisijungimo laikas");
  ASSERT_EQ(browser.opened().size(), 1u);
  const std::string url = browser.opened()[0];
  std::string redirect = url.substr(url.find("redirect_uri=") + 13);
  redirect = redirect.substr(0, redirect.find('&'));
  std::string port = redirect.substr(redirect.rfind("%3A") + 3);
  EXPECT_FALSE(port_open("http://127.0.0.1:" + port));
}

}  // namespace
