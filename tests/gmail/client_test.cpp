/*
 * Drives the real Gmail client over HTTP against a fake Google server and checks both sides: what
 * the caller gets back and what requests the server saw. A test prepares users, messages or
 * one-off faults in the fake, calls a client function, and then reads the result, the recorded
 * requests or the recorded retry waits. Waiting and time limits are process-wide hooks of the
 * client, so the code that replaces them also puts the old values back. Many tests clear the
 * request log after their setup so that counts cover just the call under test.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "auth/auth_state.h"
#include "fakes/fake_vault.h"
#include "fakes/google_fake.h"
#include "mime/base64.h"
#include "gmail/client.h"
#include "secrets/secrets.h"
#include "secrets/testing.h"
#include "support/temp_dir.h"

namespace {

using fakes::Fault;
using fakes::FakeGoogle;
using nlohmann::json;

const std::string kUser = "ona@pastas.lt";

// Builds a complete plain-text message. The Message-ID is made from the subject, which the
// threading test relies on for its reply headers, and the body gets a closing CRLF that shows up
// again in the parsed text.
std::string raw_message(const std::string& subject, const std::string& body = "Sveiki") {
  return "From: Jonas <jonas@pastas.lt>\r\nTo: " + kUser + "\r\nSubject: " + subject +
         "\r\nMessage-ID: <" + subject + "@pastas.lt>\r\nMIME-Version: 1.0\r\n"
         "Content-Type: text/plain; charset=UTF-8\r\n\r\n" + body + "\r\n";
}

class GmailClient : public ::testing::Test {
 protected:
  void SetUp() override {
    google.add_user(kUser);
    api = {google.endpoints().gmail_api, google.issue_access_token(kUser)};
    // Records the waits between retries instead of sleeping, so retry tests finish at once. The
    // function holds a pointer to the fixture, which is why TearDown must restore the previous one
    // before the fixture is destroyed.
    previous = gmail::set_retry_sleep([this](std::chrono::seconds s) {
      std::lock_guard lock(mu);
      sleeps.push_back(static_cast<int>(s.count()));
    });
  }
  void TearDown() override { gmail::set_retry_sleep(previous); }

  // Returns a copy taken under the lock, because the recorder locks the same mutex when it
  // appends.
  std::vector<int> slept() {
    std::lock_guard lock(mu);
    return sleeps;
  }

  FakeGoogle google;
  gmail::Api api;
  gmail::Sleep previous;
  std::mutex mu;
  std::vector<int> sleeps;
};

TEST_F(GmailClient, RateLimitRetriesWaitOneTwoFourThenGiveUp) {
  // The last number is how many requests the fault answers. Four covers the first try and three
  // retries; with fewer, a later try would succeed and the test would not reach the point of
  // giving up.
  google.fail({"GET", "/messages", 429, "", 4});
  auto r = gmail::list_ids(api, "", 10);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), gmail::kRateLimitText);
  // rfind with position 0 can match only at the start, so comparing it with 0 is a prefix test.
  // The same tag opens the failure text the backoff tests use for a rate limit.
  EXPECT_EQ(r.error().rfind("[gmail-limit] ", 0), 0u);
  EXPECT_EQ(slept(), (std::vector<int>{1, 2, 4}));
  EXPECT_EQ(google.requests_to("/messages").size(), 4u);
}

TEST_F(GmailClient, OneRateLimitThenSuccess) {
  google.add_message(kUser, raw_message("a"), {"INBOX"});
  // A 403 can also mean a rate limit, depending on its body. One fault lets the second try
  // through, hence the single wait of 1 s below.
  google.fail({"GET", "/messages", 403, fakes::google_error_body(403, "rate"), 1});
  auto r = gmail::list_ids(api, "", 10);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->size(), 1u);
  EXPECT_EQ(slept(), (std::vector<int>{1}));
}

// Status 429 is enough by itself, even with a null body, while a 403 needs a telling message or
// reason. Just the first reason counts: dailyLimitExceeded followed by rateLimitExceeded is not a
// limit that a short wait would cure. A reason in capitals does not match, and neither does a 500
// that mentions a rate limit.
TEST(GmailRateLimitRule, StatusAndReasonTable) {
  struct Case {
    int status;
    std::string body;
    bool limited;
  } cases[] = {
      {429, "null", true},
      {403, R"({"error":{"message":"User Rate Limit Exceeded"}})", true},
      {403, R"({"error":{"message":"Quota exceeded for quota metric"}})", true},
      {403, R"({"error":{"message":"x","errors":[{"reason":"rateLimitExceeded"}]}})", true},
      {403, R"({"error":{"message":"x","errors":[{"reason":"userRateLimitExceeded"}]}})", true},
      {403, R"({"error":{"message":"x","errors":[{"reason":"RATELIMIT"}]}})", false},
      {403, R"({"error":{"message":"x","errors":[{"reason":"dailyLimitExceeded"},{"reason":"rateLimitExceeded"}]}})", false},
      {403, R"({"error":{"message":"Request had insufficient authentication scopes.","errors":[{"reason":"insufficientPermissions"}]}})", false},
      {403, R"({"error":{"errors":[]}})", false},
      {500, R"({"error":{"message":"rate limit"}})", false},
  };
  for (const auto& c : cases) EXPECT_EQ(gmail::is_rate_limited(c.status, json::parse(c.body)), c.limited) << c.body;
}

TEST_F(GmailClient, FailureStatusesBecomeGmailErrors) {
  auto missing = gmail::get_json(api.token, api.base + "/messages/nera");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "Gmail klaida (404 Not Found): Requested entity was not found.");

  // request() hands back the status and parsed body of a 404 as a successful result; turning it
  // into an error is the work of get_json above it.
  auto raw = gmail::request(api.token, gmail::Method::Get, api.base + "/messages/nera");
  ASSERT_TRUE(raw.ok());
  EXPECT_EQ(raw->status, 404);
  EXPECT_EQ(raw->body["error"]["code"], 404);

  // The HTML body has no JSON error message to quote, so the text falls back to the word for
  // unknown.
  google.fail({"GET", "/labels", 502, "<html>Bad Gateway</html>", 1});
  auto html = gmail::user_labels(api);
  ASSERT_FALSE(html.ok());
  EXPECT_EQ(html.error(), "Gmail klaida (502 Bad Gateway): nežinoma");

  // With an empty body the fake supplies its own 403 text about scopes. That is a refusal and not
  // a rate limit, so no retry wait may be recorded.
  google.fail({"GET", "/profile", 403, "", 1});
  auto denied = gmail::get_profile(api);
  ASSERT_FALSE(denied.ok());
  EXPECT_EQ(denied.error(), "Gmail klaida (403 Forbidden): Request had insufficient authentication scopes.");
  EXPECT_TRUE(slept().empty());

  auto unauth = gmail::get_profile({api.base, "pasenęs"});
  ASSERT_FALSE(unauth.ok());
  EXPECT_NE(unauth.error().find("401"), std::string::npos);
}

TEST_F(GmailClient, NetworkFailure) {
  // The fake is destroyed at the end of the block, which leaves an address where its server no
  // longer answers.
  std::string closed;
  {
    FakeGoogle gone;
    closed = gone.endpoints().gmail_api;
  }
  auto r = gmail::get_profile({closed, "t"});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("Tinklo klaida: ", 0), 0u) << r.error();
}

// Each failure carries the kind its status or transfer gave it.
TEST_F(GmailClient, FailuresCarryTheirKind) {
  EXPECT_EQ(gmail::get_json(api.token, api.base + "/messages/nera").kind(), ErrKind::not_found);
  google.fail({"GET", "/labels", 502, "<html>Bad Gateway</html>", 1});
  EXPECT_EQ(gmail::user_labels(api).kind(), ErrKind::server_error);
  google.fail({"GET", "/profile", 403, "", 1});
  EXPECT_EQ(gmail::get_profile(api).kind(), ErrKind::refused);
  EXPECT_EQ(gmail::get_profile({api.base, "pasenęs"}).kind(), ErrKind::auth);
  // As in the retry test, four faults are needed to use up the tries; otherwise the call would
  // succeed and carry no kind.
  google.fail({"GET", "/messages", 429, "", 4});
  EXPECT_EQ(gmail::list_ids(api, "", 10).kind(), ErrKind::rate_limit);

  std::string closed;
  {
    FakeGoogle gone;
    closed = gone.endpoints().gmail_api;
  }
  EXPECT_EQ(gmail::get_profile({closed, "t"}).kind(), ErrKind::network);
}

// Short limits instead of the minute a real request may take.
class ShortTimeLimits {
 public:
  // Setting new limits returns the old ones, which the destructor puts back. That also happens
  // when a failed ASSERT leaves the test early, so later tests do not inherit 400 ms.
  ShortTimeLimits() : previous_(gmail::set_time_limits({kLimit, kLimit, kLimit})) {}
  ~ShortTimeLimits() { gmail::set_time_limits(previous_); }
  static constexpr std::chrono::milliseconds kLimit{400};

 private:
  gmail::TimeLimits previous_;
};

TEST_F(GmailClient, StalledRequestsEndAsNetworkErrors) {
  using namespace std::chrono_literals;
  ShortTimeLimits limits;
  std::string id = google.add_message(kUser, raw_message("a"), {"INBOX"});
  const auto t0 = std::chrono::steady_clock::now();
  // The last field holds the answer back for 30 s, far past the 400 ms limit. The answer itself
  // would be a 200, so an error can come only from the time limit and not from the status.
  google.fail({"GET", "/profile", 200, "{}", 1, 30s});
  auto profile = gmail::get_profile(api);
  ASSERT_FALSE(profile.ok());
  EXPECT_EQ(profile.error().rfind("Tinklo klaida: ", 0), 0u) << profile.error();
  google.fail({"GET", "/attachments/", 200, "{}", 1, 30s});
  auto bytes = gmail::attachment(api, id, "a1");
  ASSERT_FALSE(bytes.ok());
  EXPECT_EQ(bytes.error().rfind("Tinklo klaida: ", 0), 0u) << bytes.error();
  google.fail({"DELETE", "/drafts/", 204, "", 1, 30s});
  auto deleted = gmail::delete_draft(api, "d1");
  ASSERT_FALSE(deleted.ok());
  EXPECT_EQ(deleted.error().rfind("Tinklo klaida: ", 0), 0u) << deleted.error();
  // Three calls cut off at about 400 ms need little more than a second. A single call that ignored
  // the limit would take 30 s and break this bound.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 10s);
  EXPECT_TRUE(slept().empty());  // network failures are not retried
}

// Shows that a token refresh which hangs reports a network error and then lets the next caller
// refresh, instead of blocking it for the whole stall.
TEST_F(GmailClient, StalledRefreshEndsAsNetworkErrorAndFreesTheTokenLock) {
  using namespace std::chrono_literals;
  // Points the secrets module at a fake vault and a temporary file for this test. The destructor
  // body runs before the members are destroyed, so the module is detached while the vault still
  // exists.
  struct SecretStore {
    SecretStore() {
      secrets::testing::reset(&vault, false);
      secrets::set_file(dir / "secrets.json");
    }
    ~SecretStore() { secrets::testing::reset(nullptr, std::nullopt); }
    testing_support::TempDir dir;
    fakes::FakeVault vault;
  } store;
  ASSERT_TRUE(secrets::set("google_refresh_token", google.issue_refresh_token(kUser)).ok());
  // AuthState takes its own time limit here; the limits of the Gmail client are left as they are.
  auth::AuthState auth(google.endpoints(), {}, 400ms);

  // The fault covers one request, so the first refresh stalls and the second gets the fake's
  // regular answer.
  google.fail({"POST", "/token", 200, "{}", 1, 30s});
  const auto t0 = std::chrono::steady_clock::now();
  const std::string id = "fake-client-id.apps.googleusercontent.com", secret = "fake-client-secret";
  std::string stalled;
  // The new thread makes the first call, and the loop below it waits until the fake has seen that
  // request. Without that wait the main thread could take the lock first and the roles would be
  // swapped.
  std::thread first([&] {
    auto r = auth.access_token(id, secret, "google_refresh_token");
    stalled = r.ok() ? "" : r.error();
  });
  while (google.requests_to("/token").empty()) std::this_thread::sleep_for(5ms);
  // The second caller waits for the lock behind the stalled refresh, then
  // makes its own refresh, which the fake answers.
  auto second = auth.access_token(id, secret, "google_refresh_token");
  // Joining comes before the assertions for two reasons: the text in stalled may be read only
  // after its writer has finished, and an ASSERT that returned earlier would destroy a running
  // thread, which ends the program.
  first.join();
  EXPECT_EQ(stalled.rfind("Tinklo klaida: ", 0), 0u) << stalled;
  ASSERT_TRUE(second.ok()) << second.error();
  // The fake counts the one refresh it granted; the stalled request is not included.
  EXPECT_EQ(google.refreshes(), 1);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 10s);
}

TEST_F(GmailClient, PagingOfMessageIds) {
  for (int i = 0; i < 260; ++i) google.add_message(kUser, raw_message("m" + std::to_string(i)), {"INBOX"});
  google.clear_requests();
  // A limit of zero is answered with an empty list without asking the server.
  EXPECT_TRUE(gmail::list_ids_with(api, std::nullopt, std::nullopt, 0)->empty());
  EXPECT_TRUE(google.requests().empty());

  // 250 ids take three pages of 100, 100 and 50. The last page asks for the remainder, so nothing
  // has to be cut off afterwards, although 260 messages match.
  auto ids = gmail::list_ids_with(api, std::string("Sveiki"), std::string("INBOX"), 250);
  ASSERT_TRUE(ids.ok()) << ids.error();
  EXPECT_EQ(ids->size(), 250u);
  auto reqs = google.requests_to("/messages");
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[0].target.substr(reqs[0].target.find('?')), "?maxResults=100&q=Sveiki&labelIds=INBOX");
  EXPECT_NE(reqs[1].target.find("maxResults=100&q=Sveiki&labelIds=INBOX&pageToken=100"), std::string::npos);
  EXPECT_NE(reqs[2].target.find("maxResults=50&"), std::string::npos);

  google.clear_requests();
  // The hits are m25 and m250 to m259. The limit of 500 is not reached, so paging has to stop
  // because the server names no further page.
  auto few = gmail::list_ids(api, "m25", 500);  // eleven hits, one page: no next-page token
  ASSERT_TRUE(few.ok());
  EXPECT_EQ(google.requests().size(), 1u);
}

TEST_F(GmailClient, BodiesHeadersAndEncodedIds) {
  std::string id = google.add_message(kUser, raw_message("a"), {"INBOX", "UNREAD"});
  google.clear_requests();
  // Even with nothing to add or remove, both lists are sent as empty arrays, as the parsed body
  // below shows.
  ASSERT_TRUE(gmail::modify_thread(api, id, {}, {}).ok());
  ASSERT_TRUE(gmail::trash_thread(api, id, true).ok());
  ASSERT_TRUE(gmail::message_labels(api, id).ok());
  auto reqs = google.requests();
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(json::parse(reqs[0].body), json::parse(R"({"addLabelIds":[],"removeLabelIds":[]})"));
  EXPECT_EQ(reqs[0].header("Content-Type"), "application/json");
  // A POST without a body must still state a length of zero, while the GET further down carries no
  // Content-Length at all.
  EXPECT_EQ(reqs[1].header("Content-Length"), "0");
  EXPECT_EQ(reqs[1].body, "");
  EXPECT_FALSE(reqs[2].header("Content-Length").has_value());
  EXPECT_EQ(reqs[2].header("Authorization"), "Bearer " + api.token);

  google.clear_requests();
  // The slash, space and question mark must be percent-encoded; left as they are, the slash would
  // start a new path segment and the question mark a query string.
  auto odd = gmail::get_message(api, "a/b c?d");
  ASSERT_FALSE(odd.ok());
  EXPECT_EQ(google.requests().at(0).target, "/gmail/v1/users/me/messages/a%2Fb%20c%3Fd?format=full");
}

TEST_F(GmailClient, ChangesShowAcrossRoutes) {
  // Taken before the send, so that the history read later covers both the new message and its
  // label change.
  std::string start = google.history_id(kUser);
  std::string raw = mime::b64url_encode_nopad(raw_message("naujas", "Labas, Ona"));
  ASSERT_TRUE(gmail::send_raw(api, raw, std::nullopt).ok());
  auto ids = gmail::list_ids(api, "in:sent", 10);
  ASSERT_TRUE(ids.ok());
  ASSERT_EQ(ids->size(), 1u);
  std::string id = ids->front();

  auto msg = gmail::get_message(api, id);
  ASSERT_TRUE(msg.ok()) << msg.error();
  EXPECT_EQ(msg->subject, "naujas");
  // The line break at the end is the one raw_message appends.
  EXPECT_EQ(msg->body_text, "Labas, Ona\r\n");
  EXPECT_EQ(msg->labels, "SENT");

  ASSERT_TRUE(gmail::modify_message(api, id, {"STARRED"}, {}).ok());
  auto labels = gmail::message_labels(api, id);
  ASSERT_TRUE(labels.ok());
  EXPECT_EQ(*labels, (std::vector<std::string>{"SENT", "STARRED"}));

  auto thread = gmail::get_thread(api, msg->thread_id);
  ASSERT_TRUE(thread.ok());
  ASSERT_EQ(thread->size(), 1u);
  EXPECT_EQ(thread->front().id, id);

  auto changes = gmail::history(api, start);
  ASSERT_TRUE(changes.ok()) << changes.error();
  EXPECT_FALSE(changes->expired);
  ASSERT_EQ(changes->added.size(), 1u);
  EXPECT_EQ(changes->added[0].id, id);
  // The added entry carries the labels from the time of sending. The star set afterwards appears
  // as a label change, which is why STARRED is not listed here.
  EXPECT_EQ(changes->added[0].labels, (std::vector<std::string>{"SENT"}));
  EXPECT_EQ(changes->label_changed, (std::vector<std::string>{id}));
  EXPECT_EQ(changes->history_id, google.history_id(kUser));

  ASSERT_TRUE(gmail::trash_message(api, id).ok());
  EXPECT_TRUE(gmail::list_ids(api, "in:sent", 10)->empty());
  // An expired starting point comes back as a successful result with a flag and not as an error,
  // so the caller can tell it from a failed request.
  google.expire_history(kUser);
  auto expired = gmail::history(api, start);
  ASSERT_TRUE(expired.ok());
  EXPECT_TRUE(expired->expired);

  // A 404 for the labels means the message is gone: the call succeeds with an empty optional.
  google.fail({"GET", "/messages/" + id, 404, "", 1});
  auto gone = gmail::message_labels(api, id);
  ASSERT_TRUE(gone.ok());
  EXPECT_FALSE(gone->has_value());
}

TEST_F(GmailClient, Drafts) {
  std::string raw = mime::b64url_encode_nopad(raw_message("juodraštis"));
  auto id = gmail::save_draft(api, raw, std::nullopt, std::nullopt);
  ASSERT_TRUE(id.ok()) << id.error();
  ASSERT_FALSE(id->empty());
  // Passing a draft id replaces that draft, so the id must stay the same.
  auto same = gmail::save_draft(api, raw, std::nullopt, *id);
  ASSERT_TRUE(same.ok());
  EXPECT_EQ(*same, *id);
  // A draft that vanished is created anew.
  auto fresh = gmail::save_draft(api, raw, std::nullopt, std::string("dingęs"));
  ASSERT_TRUE(fresh.ok()) << fresh.error();
  EXPECT_NE(*fresh, *id);
  // The first draft and the one made in place of the vanished id; the update in between added
  // none.
  EXPECT_EQ(google.draft_ids(kUser).size(), 2u);

  ASSERT_TRUE(gmail::delete_draft(api, *fresh).ok());
  EXPECT_TRUE(gmail::delete_draft(api, *fresh).ok());  // already gone: 404 counts as deleted
  // Deleting a draft does not go through the retry path: a single 429 is already an error with its
  // own wording, and no wait is recorded.
  google.fail({"DELETE", "/drafts/", 429, "", 1});
  auto limited = gmail::delete_draft(api, *id);
  ASSERT_FALSE(limited.ok());
  EXPECT_EQ(limited.error(), "Nepavyko ištrinti juodraščio (429 Too Many Requests)");
  EXPECT_TRUE(slept().empty());
}

// The lookup walks the list of drafts page by page and gives up after five requests. The draft at
// index 420 is still found on the fifth page, while the one at 650 lies beyond it and yields an
// empty result, not an error.
TEST_F(GmailClient, DraftLookupStopsAfterFivePages) {
  for (int i = 0; i < 700; ++i) google.add_draft(kUser, raw_message("d" + std::to_string(i)));
  auto drafts = google.draft_ids(kUser);
  // Maps a draft's index to its message id, which is what the lookup takes.
  auto message_of = [&](size_t i) {
    auto all = google.message_ids(kUser);
    return all[i];  // drafts were the only messages, in the same order
  };
  google.clear_requests();
  auto early = gmail::draft_id_for_message(api, message_of(420));
  ASSERT_TRUE(early.ok());
  EXPECT_EQ(*early, drafts[420]);
  EXPECT_EQ(google.requests().size(), 5u);
  google.clear_requests();
  auto late = gmail::draft_id_for_message(api, message_of(650));
  ASSERT_TRUE(late.ok());
  EXPECT_FALSE(late->has_value());
  EXPECT_EQ(google.requests().size(), 5u);
}

// The choice falls in steps: the entry with the given address, ignoring letter case; else the one
// marked as default; else the first in the list. An empty signature or an empty list gives an
// empty string and no error.
TEST_F(GmailClient, SignatureChoice) {
  google.set_send_as(kUser, {{"alias@pastas.lt", "", "<b>alias</b>", false}, {kUser, "", "<b>pagrindinis</b>", true}});
  EXPECT_EQ(*gmail::signature(api, "ALIAS@Pastas.lt"), "<b>alias</b>");
  EXPECT_EQ(*gmail::signature(api, "kitas@pastas.lt"), "<b>pagrindinis</b>");
  // Neither entry has the address or the default mark, so the first one wins.
  google.set_send_as(kUser, {{"a@pastas.lt", "", "<i>a</i>", false}, {"b@pastas.lt", "", "<i>b</i>", false}});
  EXPECT_EQ(*gmail::signature(api, "x@pastas.lt"), "<i>a</i>");
  google.set_send_as(kUser, {{kUser, "", "", true}});
  EXPECT_EQ(*gmail::signature(api, kUser), "");
  google.set_send_as(kUser, {});
  EXPECT_EQ(*gmail::signature(api, kUser), "");
}

// Sorting by the raw names would put the capital A first and tell little; beta before Šaltas and
// the two spellings of alpha side by side show that case is ignored.
TEST_F(GmailClient, UserLabelsSortedByLowerCasedName) {
  google.add_label(kUser, "Label_1", "beta");
  google.add_label(kUser, "Label_2", "Alpha");
  google.add_label(kUser, "Label_3", "alpha");
  google.add_label(kUser, "Label_4", "Šaltas");
  auto labels = gmail::user_labels(api);
  ASSERT_TRUE(labels.ok());
  std::vector<std::string> names;
  for (const auto& l : *labels) names.push_back(l.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "alpha", "beta", "Šaltas"}));
  // The ordered JSON type keeps keys in the order they were written, so the dump also fixes that
  // id comes before name.
  nlohmann::ordered_json j = labels->front();
  EXPECT_EQ(j.dump(), R"({"id":"Label_2","name":"Alpha"})");
}

TEST_F(GmailClient, Attachments) {
  std::string raw =
      "From: a@pastas.lt\r\nTo: " + kUser + "\r\nSubject: priedas\r\nMIME-Version: 1.0\r\n"
      "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\ntekstas\r\n"
      "--b\r\nContent-Type: application/pdf; name=\"a.pdf\"\r\nContent-Disposition: attachment; filename=\"a.pdf\"\r\n"
      "Content-Transfer-Encoding: base64\r\n\r\nJVBERi0xLjQK/w==\r\n--b--\r\n";
  std::string id = google.add_message(kUser, raw, {"INBOX"});
  auto msg = gmail::get_message(api, id);
  ASSERT_TRUE(msg.ok());
  ASSERT_EQ(msg->attachments.size(), 1u);
  EXPECT_EQ(msg->attachments[0].filename, "a.pdf");
  // The message itself gives just the attachment's name and id; the bytes take a second request
  // with that id.
  auto bytes = gmail::attachment(api, id, msg->attachments[0].attachment_id);
  ASSERT_TRUE(bytes.ok()) << bytes.error();
  // The byte 0xFF cannot occur in UTF-8, so this fails if the content is ever treated as text on
  // the way.
  EXPECT_EQ(*bytes, "%PDF-1.4\n\xff");
}

}  // namespace

namespace {

// Odd real-world messages through the fake Gmail and the real client: none
// comes out empty, none is refused, every charset by its label.
TEST_F(GmailClient, OddMessagesArriveWithTheirContent) {
  const std::string head = "From: Jonas <jonas@pastas.lt>\r\nTo: " + kUser + "\r\nMIME-Version: 1.0\r\n";
  // The text has to occur somewhere in the body, so an empty one accepts any body, while the names
  // must match exactly and in order. The parts in these cases give no file name, so the expected
  // names are ones the client makes up from the part's type.
  struct Case {
    const char* what;
    std::string raw;
    std::string text;
    std::vector<std::string> names;
  } cases[] = {
      {"latin-1 body", head + "Subject: l1\r\nContent-Type: text/plain; charset=iso-8859-1\r\n"
                              "Content-Transfer-Encoding: 8bit\r\n\r\ncaf\xe9\r\n",
       "café\r\n", {}},
      {"ISO-2022-JP body", head + "Subject: jp\r\nContent-Type: text/plain; charset=ISO-2022-JP\r\n\r\n"
                                   "\x1b$B$3$s$K$A$O\x1b(B\r\n",
       "こんにちは\r\n", {}},
      {"UTF-16 body", head + "Subject: u16\r\nContent-Type: text/plain; charset=utf-16\r\n"
                             "Content-Transfer-Encoding: base64\r\n\r\nAGEBFw==\r\n",
       "aė", {}},
      {"diff and csv", head + "Subject: d\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n"
                              "--b\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nŽr.\r\n"
                              "--b\r\nContent-Type: text/x-diff\r\n\r\n+x\r\n"
                              "--b\r\nContent-Type: text/csv\r\n\r\na;b\r\n--b--\r\n",
       "Žr.", {"priedas.diff", "priedas.csv"}},
      {"top-level attached message", head + "Subject: fwd\r\nContent-Type: message/rfc822\r\n\r\n"
                                            "Subject: Vidinis\r\nContent-Type: text/plain\r\n\r\nVidaus tekstas\r\n",
       "", {"laiskas.eml"}},  // an attached message is a file, its text not this message's
      {"digest", head + "Subject: dg\r\nContent-Type: multipart/digest; boundary=d\r\n\r\n"
                        "--d\r\n\r\nSubject: Pirmas\r\n\r\nPirmas tekstas\r\n"
                        "--d\r\n\r\nSubject: Antras\r\n\r\nAntras tekstas\r\n--d--\r\n",
       "", {"laiskas.eml", "laiskas.eml"}},
  };
  for (const auto& c : cases) {
    // Adds the case's label to any failure below, since the checks are shared by all the cases.
    SCOPED_TRACE(c.what);
    std::string id = google.add_message(kUser, c.raw, {"INBOX"});
    auto m = gmail::get_message(api, id);
    ASSERT_TRUE(m.ok()) << m.error();
    EXPECT_NE(m->body_text.find(c.text), std::string::npos) << m->body_text;
    // UTF-16 text copied without conversion would leave zero bytes behind.
    EXPECT_EQ(m->body_text.find('\0'), std::string::npos);
    std::vector<std::string> names;
    for (const auto& a : m->attachments) names.push_back(a.filename);
    EXPECT_EQ(names, c.names);
  }
}

TEST_F(GmailClient, SearchesByDateAndSpan) {
  const int64_t day = 86'400'000;
  const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  std::string old_id = google.add_message(kUser, raw_message("senas"), {"INBOX"}, "", 1'600'000'000'000);  // 2020-09-13
  // Placed one day before the real clock, because the spans in the queries are measured from the
  // present.
  std::string new_id = google.add_message(kUser, raw_message("naujas"), {"INBOX"}, "", now - day);
  // Hits are expected newest first. The bare number is in seconds, the message times in
  // milliseconds: the old message lies exactly on 1600000000, so after: includes its boundary and
  // before: excludes it. The last query combines a negated span with a word, and the one message
  // holding that word is too old.
  struct Case {
    const char* q;
    std::vector<std::string> ids;
  } cases[] = {
      {"before:2021/01/01", {old_id}},
      {"after:2021/01/01", {new_id}},
      {"after:1600000000", {new_id, old_id}},
      {"before:1600000000", {}},
      {"older_than:30d", {old_id}},
      {"newer_than:2d", {new_id}},
      {"-older_than:1y senas", {}},
  };
  for (const auto& c : cases) {
    auto ids = gmail::list_ids(api, c.q, 10);
    ASSERT_TRUE(ids.ok()) << ids.error();
    EXPECT_EQ(*ids, c.ids) << c.q;
  }
}

TEST_F(GmailClient, ASendJoinsTheGivenThreadOnlyByGmailsRule) {
  std::string first = google.add_message(kUser, raw_message("Pietūs"), {"INBOX"});
  std::string thread = google.message(kUser, first)["threadId"];
  // Builds a reply with or without the headers that point to the first message; their value is the
  // Message-ID raw_message derives from the subject.
  auto reply = [&](const std::string& subject, bool linked) {
    return "From: " + kUser + "\r\nTo: jonas@pastas.lt\r\nSubject: " + subject + "\r\n" +
           (linked ? "In-Reply-To: <Pietūs@pastas.lt>\r\nReferences: <Pietūs@pastas.lt>\r\n" : "") +
           "\r\nGerai\r\n";
  };
  // Passing the thread id is not enough. The reply must also refer to the earlier message and have
  // the same subject apart from the Re: prefix; each of the last two cases lacks one of these.
  struct Case {
    const char* what;
    std::string raw;
    bool joins;
  } cases[] = {
      {"a linked reply", reply("Re: Pietūs", true), true},
      {"a reply without References", reply("Re: Pietūs", false), false},
      {"a linked message of another subject", reply("Vakarienė", true), false},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(gmail::send_raw(api, mime::b64url_encode_nopad(c.raw), thread).ok()) << c.what;
    // The newest message is the last in the fake's list, so this is the one just sent.
    auto sent = google.message_ids(kUser).back();
    EXPECT_EQ(google.message(kUser, sent)["threadId"] == thread, c.joins) << c.what;
  }
}

TEST_F(GmailClient, TheQuotaAnswers429WhenSpent) {
  google.add_message(kUser, raw_message("kvota"), {"INBOX"});
  google.set_quota(5);  // one listing (5 units) a second
  ASSERT_TRUE(gmail::list_ids(api, "", 10).ok());
  // The next one in the same second, and the client's retries, are refused.
  auto r = gmail::list_ids(api, "", 10);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), gmail::kRateLimitText);
  // The waits are recorded but not slept, so the three retries arrive right after the refusal
  // while the second's quota is still spent.
  EXPECT_EQ(slept(), (std::vector<int>{1, 2, 4}));
  // One listing costs 5 units, so a peak of 5 means the refused requests were not charged.
  EXPECT_EQ(google.load().peak_units_per_second, 5);
  // Zero lifts the limit, so the listing succeeds at once.
  google.set_quota(0);
  EXPECT_TRUE(gmail::list_ids(api, "", 10).ok());
}

}  // namespace
