#pragma once
// An application state whose main mailbox is a signed-in Gmail user of the
// fake Google, with messages that carry invitations stored in it.
#include <gtest/gtest.h>

#include <string>

#include "app/app_state.h"
#include "calendar/ics.h"
#include "fakes/google_fake.h"
#include "mime/base64.h"
#include "secrets/secrets.h"
#include "support/app_fixture.h"

namespace cal_test {

inline const std::string kMe = "ona@pastas.lt";
inline const std::string kOrganizer = "jonas@imone.lt";

// An invitation with the given extra lines inside its event.
inline std::string ics(const std::string& uid, const std::string& lines, const std::string& method = "REQUEST",
                       const std::string& organizer = kOrganizer) {
  return "BEGIN:VCALENDAR\r\nMETHOD:" + method + "\r\nBEGIN:VEVENT\r\nUID:" + uid +
         "\r\nORGANIZER;CN=Jonas:mailto:" + organizer + "\r\n" + lines + "END:VEVENT\r\nEND:VCALENDAR\r\n";
}

inline const std::string kFuture = "DTSTART:20990310T090000Z\r\nDTEND:20990310T100000Z\r\n";
inline const std::string kMeAttending = "ATTENDEE;PARTSTAT=NEEDS-ACTION;CN=Ona:mailto:" + kMe + "\r\n";

class CalendarFixture : public ::testing::Test {
 protected:
  CalendarFixture() : f(google.endpoints()) {}

  void SetUp() override {
    google.add_user(kMe);
    ASSERT_TRUE(f.state().set("google_client_id", "fake-client-id.apps.googleusercontent.com").ok());
    ASSERT_TRUE(secrets::set("google_client_secret", "fake-client-secret").ok());
    ASSERT_TRUE(secrets::set(f.state().account().secret_key(), google.issue_refresh_token(kMe)).ok());
    ASSERT_TRUE(f.state().set("account_email", kMe).ok());
  }

  // Stores a message whose attachment carries `text` in its id.
  void add_message(const std::string& id, const std::string& text, int64_t internal_date = 1000,
                   const std::string& from = "Jonas <" + kOrganizer + ">", const std::string& filename = "invite.ics",
                   const std::string& mime = "text/calendar") {
    db::Message m;
    m.id = id;
    m.thread_id = "t-" + id;
    m.from_addr = from;
    m.subject = "Kvietimas";
    m.internal_date = internal_date;
    m.labels = "INBOX";
    m.message_id_header = "<" + id + "@kvietimai.test>";
    m.references = "<pirmas@kvietimai.test>";
    m.attachments.push_back({"data:" + mime::b64_encode(text), filename, mime, static_cast<int64_t>(text.size()), {}});
    ASSERT_TRUE(f.state().db()->upsert(m).ok());
  }

  // A sent message to `to`, so that the address counts as known.
  void wrote_to(const std::string& to) {
    db::Message m;
    m.id = "sent-" + to;
    m.thread_id = m.id;
    m.from_addr = kMe;
    m.to_addr = to;
    m.labels = "SENT";
    m.internal_date = 10;
    ASSERT_TRUE(f.state().db()->upsert(m).ok());
  }

  void set_prefs(const std::string& prefs) { ASSERT_TRUE(f.state().set("prefs", prefs).ok()); }

  fakes::FakeGoogle google;
  testing_support::AppFixture f;
};

}  // namespace cal_test
