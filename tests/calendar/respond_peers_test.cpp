// Answering an invitation from an IMAP mailbox, against the real Dovecot
// and Postfix of the tests: the REPLY reaches the organizer's mailbox.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "calendar/ics.h"
#include "db/db.h"
#include "mime/base64.h"
#include "imap_acc/kept_session.h"
#include "imap_acc/search.h"
#include "imap_acc/sync.h"
#include "secrets/secrets.h"
#include "support/app_fixture.h"
#include "support/mail_peers.h"
#include "support/temp_dir.h"

namespace {

using app::Json;

// The user's side is the application; the organizer's is only a mailbox
// that is read into a store of its own (one application state per process).
class CalendarPeers : public testing_support::PeersTest {
 protected:
  imap_acc::KeptSession kept;  // the test's own reads of the organizer's mailbox

  // Prepares both mailboxes, then gives the application its account in order: server addresses,
  // password, and activation last, when both are in place.
  void SetUp() override {
    PeersTest::SetUp();
    me = peers().new_user();
    my_conn = peers().conn(me);
    organizer = peers().new_user();
    organizer_conn = peers().conn(organizer);
    auto store = db::Db::open(organizer_dir / "jonas.sqlite3");
    ASSERT_TRUE(store.ok()) << store.error();
    organizer_store = std::move(store).value();

    accounts::Account a = app.add_imap(me.email, "Ona");
    // add_imap knows nothing of the test servers, so the stored entry is found again by id and
    // given their hosts and ports. The result of save becomes the result of the whole write.
    ASSERT_TRUE(app.state().write_accounts([&](accounts::Store& s) {
      for (auto& e : s.accounts)
        if (e.id == a.id)
          e.imap = accounts::ImapConfig{my_conn.imap_host, my_conn.imap_port, my_conn.smtp_host, my_conn.smtp_port,
                                        my_conn.username};
      return s.save(app.dir());
    }).ok());
    ASSERT_TRUE(secrets::set(a.secret_key(), me.password).ok());
    ASSERT_TRUE(app::activate(app.state(), a.id).ok());
  }

  // One kept session serves both mailboxes, told apart by conn. ASSERT leaves only this helper, so
  // callers wrap it in ASSERT_NO_FATAL_FAILURE to stop the test as well.
  void synced(const accounts::Conn& conn, db::DbPtr store) {
    auto r = imap_acc::sync(kept, conn, std::move(store));
    ASSERT_TRUE(r.ok()) << r.error();
  }

  // Built at run time because both addresses are new for each test. The meeting lies in 2099, so
  // it is still ahead whenever the test runs.
  std::string invitation() {
    std::string text = "BEGIN:VCALENDAR\r\nMETHOD:REQUEST\r\nBEGIN:VEVENT\r\nUID:peers-1\r\n"
                       "DTSTART:20990310T090000Z\r\nDTEND:20990310T100000Z\r\nSUMMARY:Planavimas\r\n"
                       "ORGANIZER;CN=Jonas:mailto:" + organizer.email + "\r\n"
                       "ATTENDEE;PARTSTAT=NEEDS-ACTION:mailto:" + me.email + "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    return "From: Jonas <" + organizer.email + ">\r\nTo: " + me.email +
           "\r\nSubject: Kvietimas\r\nMessage-ID: <kvietimas@tarnbell.test>\r\nMIME-Version: 1.0\r\n"
           "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\nx\r\n"
           "--b\r\nContent-Type: text/calendar; method=REQUEST; name=invite.ics\r\n"
           "Content-Disposition: attachment; filename=invite.ics\r\n\r\n" + text + "--b--\r\n";
  }

  // The test does not know the id under which the sync stored the message, so it is looked up by
  // subject. Empty when not found, which callers must check before answering.
  std::string invitation_id() {
    const auto inbox = app.state().db()->recent("inbox", 0, 10).value();
    for (const auto& m : inbox)
      if (m.subject == "Kvietimas") return m.id;
    return "";
  }

  testing_support::AppFixture app;
  testing_support::PeerUser me, organizer;
  accounts::Conn my_conn, organizer_conn;
  testing_support::TempDir organizer_dir;
  // Declared after organizer_dir: members are destroyed in reverse order, so this handle is
  // released before the directory.
  db::DbPtr organizer_store;
};

TEST_F(CalendarPeers, ReplyArrivesAtTheOrganizer) {
  ASSERT_TRUE(peers().deliver(me.email, invitation()).ok());
  // The answer names a stored message, so the mailbox has to be synced first.
  ASSERT_NO_FATAL_FAILURE(synced(my_conn, app.state().db()));
  const std::string id = invitation_id();
  ASSERT_FALSE(id.empty());

  auto answer = app.call("respond_invite", {{"messageId", id}, {"response", "tentative"}});
  ASSERT_TRUE(answer.ok) << answer.error;
  EXPECT_EQ(answer.value["status"], "tentative");
  // No Gmail mailbox can serve as calendar: the answer goes by mail alone,
  // and that is no failure to show on the card.
  EXPECT_EQ(answer.value["error"], "");
  EXPECT_EQ(answer.value["calendar_email"], "");

  std::optional<db::Message> reply;
  // Postfix delivers on its own time, so the mailbox is read again until the reply shows: up to
  // 100 rounds with 200 ms between them, about 20 seconds of waiting plus the syncs.
  for (int i = 0; i < 100 && !reply; ++i) {
    ASSERT_NO_FATAL_FAILURE(synced(organizer_conn, organizer_store));
    const auto inbox = organizer_store->recent("inbox", 0, 10).value();
    for (const auto& m : inbox)
      if (m.subject == "Galbūt: Planavimas") reply = m;
    if (!reply) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  ASSERT_TRUE(reply) << "the reply did not arrive";
  EXPECT_NE(reply->from_addr.find(me.email), std::string::npos) << reply->from_addr;
  std::string ics;
  for (const auto& a : reply->attachments) {
    if (a.mime_type.find("calendar") == std::string::npos) continue;
    // A small part is stored inline in its id; a larger one is read from the server.
    if (a.attachment_id.rfind("data:", 0) == 0) {
      // Skips the five characters of "data:". If decoding fails, ics is left empty and the parsing
      // check below reports it.
      ics = mime::b64_decode_padded(a.attachment_id.substr(5)).value_or("");
      continue;
    }
    auto data = imap_acc::attachment(kept, organizer_conn, organizer_store, reply->id, a.attachment_id);
    ASSERT_TRUE(data.ok()) << data.error() << " " << a.attachment_id;
    ics = *data;
  }
  auto parsed = calendar::parse(ics);
  ASSERT_TRUE(parsed) << "no calendar part: " << reply->body_text;
  EXPECT_EQ(parsed->method, "REPLY");
  EXPECT_EQ(parsed->uid, "peers-1");
  // The reply carries the one who answered, with the new PARTSTAT in place of NEEDS-ACTION.
  ASSERT_EQ(parsed->attendees.size(), 1u);
  EXPECT_EQ(parsed->attendees[0].partstat, "TENTATIVE");
  EXPECT_EQ(parsed->attendees[0].email, me.email);
}

// The invitation is synced while the account is intact, and only the SMTP port is changed
// afterwards, so the failure comes from sending and not from reading.
TEST_F(CalendarPeers, SmtpFailureKeepsTheStatus) {
  ASSERT_TRUE(peers().deliver(me.email, invitation()).ok());
  ASSERT_NO_FATAL_FAILURE(synced(my_conn, app.state().db()));
  const std::string id = invitation_id();
  ASSERT_FALSE(id.empty());
  // Nothing listens on this port.
  ASSERT_TRUE(app.state().write_accounts([&](accounts::Store& s) {
    for (auto& e : s.accounts)
      if (e.kind == accounts::Kind::Imap) e.imap->smtp_port = 9;
    return s.save(app.dir());
  }).ok());
  auto answer = app.call("respond_invite", {{"messageId", id}, {"response", "accepted"}});
  EXPECT_FALSE(answer.ok);
  // rfind from position 0 tests for a prefix; the rest of the message may vary.
  EXPECT_EQ(answer.error.rfind("SMTP klaida", 0), 0u) << answer.error;
  auto row = app.state().db()->invite(id);
  ASSERT_TRUE(row);
  // The invite row exists, but the answer is not recorded, since the organizer was never told of
  // it.
  EXPECT_EQ(row->status, "needsAction");
}

}  // namespace
