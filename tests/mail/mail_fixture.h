/*
 * Each test gets its own signed-in mailbox. SetUp registers the user and client with the fake,
 * then puts the matching client id and address in the application state and the client secret and
 * refresh token among the secrets. Tests run commands through call; put writes straight to the
 * store, while put_from_google fetches a message from the fake first.
 */
#pragma once
// A Gmail mailbox "main" signed in against the loopback Google fake, with
// the application state of `AppFixture`, and helpers to fill its store.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/google_fake.h"
#include "gmail/client.h"
#include "secrets/secrets.h"
#include "support/app_fixture.h"

namespace mailtest {

inline const std::string kMe = "ona@pastas.lt";

// The subject also forms the Message-ID, so two messages with one subject share an id.
inline std::string raw_message(const std::string& subject, const std::string& from = "Jonas <jonas@pastas.lt>",
                               const std::string& body = "Sveiki") {
  return "From: " + from + "\r\nTo: " + kMe + "\r\nSubject: " + subject + "\r\nMessage-ID: <" + subject +
         "@pastas.lt>\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\n\r\n" + body + "\r\n";
}

// The unread flag is set apart from labels: naming UNREAD in labels leaves is_unread false.
inline db::Message stored(const std::string& id, const std::string& thread, int64_t date,
                          const std::string& labels = "INBOX", bool unread = false) {
  db::Message m;
  m.id = id;
  m.thread_id = thread;
  m.from_addr = "Jonas <jonas@pastas.lt>";
  m.to_addr = kMe;
  m.subject = "Tema " + thread;
  m.snippet = "Sveiki " + id;
  m.body_text = "Sveiki " + id;
  m.internal_date = date;
  m.labels = labels;
  m.is_unread = unread;
  return m;
}

class GmailBox : public ::testing::Test {
 protected:
  GmailBox() : app(google.endpoints()) {}

  void SetUp() override {
    google.add_user(kMe);
    google.set_client("cid", "secret");
    ASSERT_TRUE(app.state().set("google_client_id", "cid").ok());
    ASSERT_TRUE(secrets::set("google_client_secret", "secret").ok());
    ASSERT_TRUE(secrets::set("google_refresh_token", google.issue_refresh_token(kMe)).ok());
    ASSERT_TRUE(app.state().set("account_email", kMe).ok());
    // Retries then wait no time. The replaced function is kept because the setting outlives the
    // fixture object.
    previous_sleep = gmail::set_retry_sleep([](std::chrono::seconds) {});
  }
  void TearDown() override { gmail::set_retry_sleep(previous_sleep); }

  db::Db& store() { return *app.state().db(); }
  // A failed ASSERT leaves only this helper; the calling test runs on unless it wraps the call in
  // ASSERT_NO_FATAL_FAILURE.
  void put(const db::Message& m) { ASSERT_TRUE(store().upsert(m).ok()); }
  // Stores Gmail's own copy of a fake message, as a synchronisation would.
  void put_from_google(const std::string& id) {
    auto m = gmail::get_message(gmail::Api{google.endpoints().gmail_api, google.issue_access_token(kMe)}, id);
    ASSERT_TRUE(m.ok()) << m.error();
    put(m.value());
  }
  testing_support::Answer call(const std::string& name, const app::Json& args = app::Json::object()) {
    return app.call(name, args);
  }
  void offline() { google.fail({"", "/gmail/", 503, "", -1}); }

  // Must stay declared before app, whose constructor takes this object's endpoints.
  fakes::FakeGoogle google;
  testing_support::AppFixture app;
  gmail::Sleep previous_sleep;
};

}  // namespace mailtest
