// The IMAP session and client against the real Dovecot of the tests.
#include <gtest/gtest.h>

#include <algorithm>

#include "imap_acc/session.h"
#include "support/mail_peers.h"

namespace {

using testing_support::PeerUser;

// Drives an IMAP session against a live server, from connecting and logging in to mailbox
// commands, and checks the errors that failed connections report. Most tests create a fresh user,
// turn it into connection settings, and work on the session that connect returns. New mailboxes
// start empty, so the expected UIDs and counts follow from the order of deliveries and commands
// inside each test. Results are tested with ok() before their value is read. The last test uses no
// fixture and needs no server.
class SessionPeers : public testing_support::PeersTest {};

// The subject doubles as the left part of the Message-ID, so messages that must differ need
// different subjects. The body goes out as raw UTF-8 and gets a closing CRLF.
std::string test_message(const std::string& subject, const std::string& body = "Sveiki.") {
  return "From: Jonas <jonas@tarnbell.test>\r\nTo: x@tarnbell.test\r\nSubject: " + subject +
         "\r\nMessage-ID: <" + subject + "@tarnbell.test>\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" +
         body + "\r\n";
}

TEST_F(SessionPeers, LogsInOverStartTlsAndImplicitTls) {
  PeerUser u = peers().new_user();
  // Delivery order fixes the numbers checked below: "first" gets UID 1 and "second" UID 2, so two
  // messages exist and the next UID is 3.
  ASSERT_TRUE(peers().deliver(u.email, test_message("first")).ok());
  ASSERT_TRUE(peers().deliver(u.email, test_message("second", "Ąžuolas ir šermukšnis.")).ok());
  struct Case {
    const char* name;
    uint16_t port;
  } cases[] = {{"STARTTLS", 143}, {"implicit", 993}, {"port 0 is 993", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    accounts::Conn conn = peers().conn(u);
    conn.imap_port = c.port;
    // connect has to strip blanks around the host and the user name. The password is left
    // unpadded, since blanks count there.
    conn.imap_host = "  " + conn.imap_host + " ";
    conn.username = " " + conn.username + "\t";
    auto s = imap_acc::connect(conn);
    ASSERT_TRUE(s.ok()) << s.error();
    auto box = s->select("INBOX");
    ASSERT_TRUE(box.ok()) << box.error();
    EXPECT_EQ(box->exists, 2u);
    ASSERT_TRUE(box->uidvalidity.has_value());
    EXPECT_GT(*box->uidvalidity, 0u);
    EXPECT_EQ(box->uidnext, 3u);
    auto f = s->uid_fetch("1:*", "(UID FLAGS INTERNALDATE BODY.PEEK[])");
    ASSERT_TRUE(f.ok()) << f.error();
    ASSERT_EQ(f->size(), 2u);
    EXPECT_EQ((*f)[0].uid, 1u);
    EXPECT_EQ((*f)[1].uid, 2u);
    ASSERT_TRUE((*f)[1].body.has_value());
    EXPECT_NE((*f)[1].body->find("Ąžuolas ir šermukšnis."), std::string::npos);
    const std::string sent = test_message("second", "Ąžuolas ir šermukšnis.");
    // Delivery puts the server's own headers in front, so only the tail is compared: the last
    // sent.size() bytes must equal the message exactly as sent.
    EXPECT_EQ(f->at(1).body->substr(f->at(1).body->size() - sent.size()), sent);
    ASSERT_TRUE((*f)[0].internaldate_ms.has_value());
    // A time in seconds would be about a thousand times smaller and fail here, so this also checks
    // the unit.
    EXPECT_GT(*(*f)[0].internaldate_ms, 1700000000000LL);
    // PEEK leaves the messages unread.
    ASSERT_TRUE((*f)[0].flags.has_value());
    EXPECT_EQ(std::count((*f)[0].flags->begin(), (*f)[0].flags->end(), "\\Seen"), 0);
    imap_acc::logout(*s);
    EXPECT_FALSE(s->alive());
  }
}

TEST_F(SessionPeers, WrongPasswordIsRefusedWithoutEchoingIt) {
  PeerUser u = peers().new_user();
  accounts::Conn conn = peers().conn(u);
  // The quotes make the login need escaping. The bare word between them is what the error is
  // searched for, so an echo is caught whether or not the quotes were escaped.
  conn.password = "wrong-\"secret\"";
  for (uint16_t port : {143, 993}) {
    conn.imap_port = port;
    auto s = imap_acc::connect(conn);
    ASSERT_FALSE(s.ok());
    // rfind with position 0 matches only at the start. The text after "NO " is the server's own
    // wording and is left open.
    EXPECT_EQ(s.error().rfind("Neteisingas vartotojas arba slaptažodis (NO ", 0), 0u) << s.error();
    EXPECT_EQ(s.error().find("secret"), std::string::npos) << s.error();
  }
}

TEST_F(SessionPeers, UntrustedOrMismatchedCertificateIsATlsError) {
  PeerUser u = peers().new_user();
  accounts::Conn conn = peers().conn(u);
  for (uint16_t port : {143, 993}) {
    SCOPED_TRACE(port);
    conn.imap_port = port;
    setenv("SSL_CERT_FILE", peers().other_ca_file.c_str(), 1);
    auto s = imap_acc::connect(conn);
    // The variable is process-wide, so it is restored before the assertion, which returns on
    // failure and would leave later tests with the wrong CA. The second connection below also
    // needs the right CA, so that only the name can be at fault.
    setenv("SSL_CERT_FILE", peers().ca_file.c_str(), 1);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().rfind("TLS klaida: serverio sertifikatas nepatikimas (", 0), 0u) << s.error();

    // Same server and CA, but reached under a name the certificate lacks.
    accounts::Conn other = conn;
    other.imap_host = "127.0.0.2";
    auto m = imap_acc::connect(other);
    ASSERT_FALSE(m.ok());
    EXPECT_EQ(m.error().rfind("TLS klaida: serverio sertifikatas išduotas kitam vardui (", 0), 0u) << m.error();
  }
}

TEST_F(SessionPeers, PasswordsAndNamesThatNeedQuotingOrLiterals) {
  // Blanks around the password are part of it.
  for (std::string pw : {std::string(" quote\" back\\slash "), std::string("ąžuolas šaknis"), std::string("ends like a literal {5}")}) {
    SCOPED_TRACE(pw);
    // A line ending in {5} is how IMAP announces a literal of five bytes, so the last password
    // must reach the server as plain text and not as such an announcement.
    PeerUser u = peers().new_user(pw);
    auto s = imap_acc::connect(peers().conn(u));
    ASSERT_TRUE(s.ok()) << s.error();
    imap_acc::logout(*s);
  }

  PeerUser u = peers().new_user();
  auto s = imap_acc::connect(peers().conn(u));
  ASSERT_TRUE(s.ok()) << s.error();
  for (std::string name : {std::string("Quote\"d"), std::string("Back\\slash"), std::string("Two words")}) {
    SCOPED_TRACE(name);
    // The streamed part is evaluated only on failure, so a successful create runs once.
    ASSERT_TRUE(s->create(name).ok()) << s->create(name).error();
    auto box = s->select(name);
    ASSERT_TRUE(box.ok()) << box.error();
    EXPECT_EQ(box->exists, 0u);
  }
  auto listed = s->list("", "*");
  ASSERT_TRUE(listed.ok()) << listed.error();
  std::vector<std::string> names;
  for (auto& e : *listed) names.push_back(e.name);
  for (const char* want : {"Quote\"d", "Back\\slash", "Two words", "INBOX"})
    EXPECT_NE(std::find(names.begin(), names.end(), want), names.end()) << want;
  // A mailbox name that is no command: the server just cannot find it.
  auto bad = s->select("INBOX\r\nA9 LOGOUT");
  ASSERT_FALSE(bad.ok());
  // Had the line break gone out raw, the rest would have been a LOGOUT command and ended the
  // session. Being alive and able to select shows that it stayed part of the name.
  EXPECT_TRUE(s->alive());
  EXPECT_TRUE(s->select("INBOX").ok());
}

TEST_F(SessionPeers, SpecialUseFoldersAreListed) {
  PeerUser u = peers().new_user();
  auto s = imap_acc::connect(peers().conn(u));
  ASSERT_TRUE(s.ok()) << s.error();
  auto listed = s->list("", "*");
  ASSERT_TRUE(listed.ok()) << listed.error();
  // Maps each special-use attribute to its folder name. A missing attribute reads as an empty
  // string, so the comparison fails instead of crashing.
  std::map<std::string, std::string> use;
  for (auto& e : *listed)
    for (const char* a : {"\\Sent", "\\Drafts", "\\Trash", "\\Junk", "\\Archive"})
      if (e.has(a)) use[a] = e.name;
  EXPECT_EQ(use["\\Sent"], "Sent");
  EXPECT_EQ(use["\\Drafts"], "Drafts");
  EXPECT_EQ(use["\\Trash"], "Trash");
  EXPECT_EQ(use["\\Junk"], "Junk");
  EXPECT_EQ(use["\\Archive"], "Archive");
}

// The steps build on each other: INBOX receives UIDs 1 to 3, 1 is copied to Archive, 2 and 3 move
// to Trash, and 1 is then expunged.
TEST_F(SessionPeers, AppendSearchStoreCopyMoveExpunge) {
  PeerUser u = peers().new_user();
  auto s = imap_acc::connect(peers().conn(u));
  ASSERT_TRUE(s.ok()) << s.error();

  auto a1 = s->append("INBOX", {"\\Seen"}, test_message("one", "Paprastas tekstas"));
  ASSERT_TRUE(a1.ok()) << a1.error();
  // Two layers: the outer result says the command succeeded, the inner optional holds the UID the
  // server reported for the new message.
  ASSERT_TRUE(a1->has_value());
  EXPECT_EQ((*a1)->uid, 1u);
  auto a2 = s->append("INBOX", {}, test_message("two", "Žąsys skrenda į pietus"));
  ASSERT_TRUE(a2.ok()) << a2.error();
  auto a3 = s->append("INBOX", {"\\Flagged"}, test_message("three", "Trečias laiškas"));
  ASSERT_TRUE(a3.ok()) << a3.error();

  auto box = s->select("INBOX");
  ASSERT_TRUE(box.ok());
  EXPECT_EQ(box->uidvalidity, (*a1)->uidvalidity);
  EXPECT_EQ(box->exists, 3u);

  // A Lithuanian word goes as a literal under CHARSET UTF-8.
  auto found = s->uid_search({imap::raw("TEXT"), imap::str("žąsys")}, "UTF-8");
  ASSERT_TRUE(found.ok()) << found.error();
  // The search word is lower case while message 2 has "Žąsys", so case folding must work for
  // non-ASCII letters too.
  EXPECT_EQ(*found, std::vector<uint32_t>{2});
  auto all = s->uid_search({imap::raw("ALL")});
  ASSERT_TRUE(all.ok());
  EXPECT_EQ(*all, (std::vector<uint32_t>{1, 2, 3}));
  auto unseen = s->uid_search({imap::raw("UNSEEN")});
  // Message 1 is absent because it was appended with \Seen.
  EXPECT_EQ(*unseen, (std::vector<uint32_t>{2, 3}));

  ASSERT_TRUE(s->uid_store("2,3", "+FLAGS.SILENT", {"\\Seen"}).ok());
  EXPECT_TRUE(s->uid_search({imap::raw("UNSEEN")})->empty());

  auto copied = s->uid_copy("1", "Archive");
  ASSERT_TRUE(copied.ok()) << copied.error();
  ASSERT_TRUE(copied->has_value());
  EXPECT_EQ((*copied)->source, std::vector<uint32_t>{1});
  EXPECT_EQ((*copied)->target, std::vector<uint32_t>{1});

  auto moved = s->uid_move("2,3", "Trash");
  ASSERT_TRUE(moved.ok()) << moved.error();
  ASSERT_TRUE(moved->has_value());
  EXPECT_EQ((*moved)->source, (std::vector<uint32_t>{2, 3}));
  // The target folder numbers its own messages, and the lists pair by position: source 2 became 1
  // and source 3 became 2.
  EXPECT_EQ((*moved)->target, (std::vector<uint32_t>{1, 2}));
  EXPECT_GT((*moved)->uidvalidity, 0u);

  ASSERT_TRUE(s->uid_store("1", "+FLAGS.SILENT", {"\\Deleted"}).ok());
  ASSERT_TRUE(s->uid_expunge("1").ok());
  EXPECT_TRUE(s->uid_search({imap::raw("ALL")})->empty());

  auto trash = s->examine("Trash");
  ASSERT_TRUE(trash.ok());
  EXPECT_TRUE(trash->read_only);
  EXPECT_EQ(trash->exists, 2u);

  // EXAMINE left Trash open read-only, so a writable folder must be selected before flags can be
  // stored. UID 1 here is the copy made earlier.
  auto arch = s->select("Archive");
  ASSERT_TRUE(arch.ok());
  ASSERT_TRUE(s->uid_store("1", "+FLAGS.SILENT", {"\\Deleted"}).ok());
  EXPECT_TRUE(s->expunge().ok());
  EXPECT_EQ(s->select("Archive")->exists, 0u);

  EXPECT_TRUE(s->has_capability("UIDPLUS"));
  EXPECT_TRUE(s->logout().ok());
}

// In the tests' private network namespace, so no name query leaves the machine.
TEST_F(SessionPeers, ConnectionFailuresNameHostAndPort) {
  accounts::Conn c;
  c.imap_host = " 127.0.0.9 ";
  // Port 0 falls back to 993 and the blanks around the host are dropped, as the expected message
  // shows.
  c.imap_port = 0;
  auto r = imap_acc::connect(c);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(),
            "Nepavyko prisijungti prie 127.0.0.9:993: serveris nepriima ryšių šiuo prievadu (Connection refused)");

  // Told in words, whether the name is unknown or no name server answers.
  c.imap_host = "no-such-host.invalid";
  r = imap_acc::connect(c);
  ASSERT_FALSE(r.ok());
  // What follows the colon depends on how the lookup fails, so only the prefix and a phrase common
  // to both cases are checked.
  EXPECT_EQ(r.error().rfind("Nerastas serveris no-such-host.invalid: ", 0), 0u) << r.error();
  EXPECT_NE(r.error().find("serverio vardo"), std::string::npos) << r.error();
}

TEST(Session, BlockingRunsTheJobAndTurnsAThrowIntoAnError) {
  auto v = imap_acc::blocking([]() -> Result<int> { return 7; });
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(*v, 7);
  auto e = imap_acc::blocking([]() -> Result<int> { throw std::runtime_error("sugedo"); });
  ASSERT_FALSE(e.ok());
  EXPECT_EQ(e.error(), "sugedo");
  // A client built on nullptr gives a failed Status without a server, which err must turn into an
  // error with the IMAP prefix.
  Status failed = imap::Client(nullptr).logout();
  EXPECT_EQ(imap_acc::err(failed).msg.rfind("IMAP klaida: ", 0), 0u);
}

}  // namespace
