// The IMAP client and session against a scripted server: what a real
// server will not do on request.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "fakes/fake_imap.h"
#include "imap_acc/fetch.h"
#include "imap_acc/realistic_corpus.h"
#include "imap_acc/session.h"
#include "support/test_ca.h"
#include "sync/store_fixture.h"

namespace {

using fakes::FakeImap;
using fakes::ImapCommand;

// Port 143 is what switches the client to STARTTLS; the real test servers
// hold 127.0.0.1:143, so these fakes take a loopback address of their own.
std::string own_loopback_address() {
  static std::mt19937 rng(std::random_device{}());
  return "127.0.7." + std::to_string(2 + rng() % 250);
}

class FakeImapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    address_ = own_loopback_address();
    ca_ = std::make_unique<testing_support::TestCa>(std::vector<std::string>{address_});
    setenv("SSL_CERT_FILE", ca_->ca_cert().c_str(), 1);
  }

  std::unique_ptr<FakeImap> start(FakeImap::Tls tls, uint16_t port, FakeImap::Script script,
                                  std::string inject = {}) {
    FakeImap::Options o;
    o.address = address_;
    o.port = port;
    o.tls = tls;
    o.cert_file = ca_->server_cert().string();
    o.key_file = ca_->server_key().string();
    o.inject_after_starttls = std::move(inject);
    for (int i = 0; i < 20; ++i) {
      auto f = std::make_unique<FakeImap>(o, script);
      if (f->listening()) return f;
      o.address = address_ = own_loopback_address();  // taken by a parallel test
    }
    ADD_FAILURE() << "no free loopback address";
    return nullptr;
  }

  accounts::Conn conn(const FakeImap& f) const {
    accounts::Conn c;
    c.imap_host = f.address();
    c.imap_port = f.port();
    c.username = "jonas";
    c.password = "p\"slaptas\\";
    return c;
  }

  std::string address_;
  std::unique_ptr<testing_support::TestCa> ca_;
};

TEST_F(FakeImapTest, StartTlsComesFirstAndDropsWhatCameBeforeTheHandshake) {
  auto f = start(FakeImap::Tls::StartTls, 143,
                 [](const ImapCommand& c) -> std::string {
                   if (c.verb == "LOGIN" && !c.tls) return "$TAG NO [PRIVACYREQUIRED] plaintext refused\r\n";
                   return {};
                 },
                 // A man in the middle answering the login before TLS is up.
                 "* BYE injected\r\nA2 NO injected\r\n");
  ASSERT_TRUE(f);
  auto s = imap_acc::connect(conn(*f));
  ASSERT_TRUE(s.ok()) << s.error();
  imap_acc::logout(*s);
  auto cmds = f->commands();
  ASSERT_GE(cmds.size(), 2u);
  EXPECT_EQ(cmds[0].verb, "STARTTLS");
  EXPECT_FALSE(cmds[0].tls);
  EXPECT_EQ(cmds[1].verb, "LOGIN");
  EXPECT_TRUE(cmds[1].tls);
  // The password with a quote and a backslash went as a literal.
  EXPECT_NE(cmds[1].line.find("\r\np\"slaptas\\"), std::string::npos) << cmds[1].line;
}

TEST_F(FakeImapTest, RefusedStartTlsIsATlsErrorAndNothingElseIsSent) {
  auto f = start(FakeImap::Tls::StartTls, 143, [](const ImapCommand& c) -> std::string {
    if (c.verb == "STARTTLS") return "$TAG BAD no TLS here\r\n";
    return {};
  });
  ASSERT_TRUE(f);
  auto s = imap_acc::connect(conn(*f));
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "TLS klaida: BAD no TLS here");
  ASSERT_EQ(f->commands().size(), 1u);
}

TEST_F(FakeImapTest, ImplicitTlsOnAnyOtherPortAndPlainServerFails) {
  auto f = start(FakeImap::Tls::Implicit, 0, nullptr);
  ASSERT_TRUE(f);
  auto s = imap_acc::connect(conn(*f));
  ASSERT_TRUE(s.ok()) << s.error();
  imap_acc::logout(*s);

  // A plain server on a port other than 143: the client expects TLS at once.
  auto plain = start(FakeImap::Tls::None, 0, nullptr);
  ASSERT_TRUE(plain);
  auto p = imap_acc::connect(conn(*plain));
  ASSERT_FALSE(p.ok());
  EXPECT_EQ(p.error().rfind("TLS klaida: ", 0), 0u) << p.error();
  // Only the TLS handshake reached it. Its random bytes may hold a CRLF, which
  // the fake then records as a "line", so look for what a command would carry.
  for (const auto& c : plain->commands()) {
    std::string seen = c.tag + " " + c.line;
    EXPECT_EQ(seen.find("jonas"), std::string::npos) << seen;
    EXPECT_EQ(seen.find("slaptas"), std::string::npos) << seen;
    for (const char* verb : {"CAPABILITY", "LOGIN", "AUTHENTICATE", "STARTTLS"}) EXPECT_NE(c.verb, verb);
  }
}

// A server without MOVE, UID EXPUNGE and UIDNEXT, with literals in odd places.
std::string odd_server(const ImapCommand& c) {
  if (c.verb == "SELECT")
    return "* 3 EXISTS\r\n* 0 RECENT\r\n* FLAGS (\\Seen \\Deleted)\r\n* OK [UIDVALIDITY 77] ok\r\n"
           "$TAG OK [READ-WRITE] selected\r\n";
  if (c.verb == "UID MOVE") return "$TAG BAD unknown command\r\n";
  if (c.verb == "UID EXPUNGE") return "$TAG BAD unknown command\r\n";
  if (c.verb == "UID COPY") return "$TAG OK copied\r\n";
  if (c.verb == "LIST")
    return "* LIST (\\HasNoChildren) NIL {9}\r\nAplankas\"\r\n"
           "* LIST (\\Noselect \\HasChildren) \".\" \"Sen\\\\t \\\"x\\\"\"\r\n"
           "* LIST (\\Sent) \"/\" Sent\r\n$TAG OK listed\r\n";
  if (c.verb == "UID FETCH")
    return "* 1 FETCH (UID 7 BODY[] {0}\r\n)\r\n"
           "* 2 FETCH (BODY[] {12}\r\nSubject: a\r\n FLAGS ({7}\r\n\\Seen\r\n \\Flagged) UID 8 "
           "INTERNALDATE \" 2-Jan-2024 03:04:05 +0200\")\r\n"
           "* 3 FETCH (FLAGS (\\Seen))\r\n"
           "$TAG OK fetched\r\n";
  if (c.verb == "UID SEARCH") return "* SEARCH 4 9 12\r\n$TAG OK searched\r\n";
  if (c.verb == "NOOP") return "* BYE going down\r\n";
  return {};
}

TEST_F(FakeImapTest, OddServerAnswers) {
  auto f = start(FakeImap::Tls::Implicit, 0, odd_server);
  ASSERT_TRUE(f);
  auto s = imap_acc::connect(conn(*f));
  ASSERT_TRUE(s.ok()) << s.error();

  auto box = s->select("INBOX");
  ASSERT_TRUE(box.ok()) << box.error();
  EXPECT_EQ(box->exists, 3u);
  EXPECT_EQ(box->uidvalidity, 77u);
  EXPECT_FALSE(box->uidnext.has_value());

  auto mv = s->uid_move("7,8", "Archive");
  ASSERT_FALSE(mv.ok());
  EXPECT_EQ(mv.error(), "BAD unknown command");
  auto cp = s->uid_copy("7,8", "Archive");
  ASSERT_TRUE(cp.ok()) << cp.error();
  EXPECT_FALSE(cp->has_value());  // no UIDPLUS answer
  EXPECT_FALSE(s->uid_expunge("7,8").ok());
  EXPECT_TRUE(s->expunge().ok());

  auto list = s->list("", "*");
  ASSERT_TRUE(list.ok()) << list.error();
  ASSERT_EQ(list->size(), 3u);
  EXPECT_EQ((*list)[0].name, "Aplankas\"");
  EXPECT_EQ((*list)[0].delimiter, "");
  EXPECT_EQ((*list)[1].name, "Sen\\t \"x\"");
  EXPECT_TRUE((*list)[1].has("\\NOSELECT"));
  EXPECT_TRUE((*list)[2].has("\\sent"));

  auto fetched = s->uid_fetch("7:*", "(UID FLAGS INTERNALDATE BODY.PEEK[])");
  ASSERT_TRUE(fetched.ok()) << fetched.error();
  ASSERT_EQ(fetched->size(), 3u);
  EXPECT_EQ((*fetched)[0].uid, 7u);
  EXPECT_EQ((*fetched)[0].body, "");
  EXPECT_EQ((*fetched)[1].uid, 8u);
  EXPECT_EQ((*fetched)[1].body, "Subject: a\r\n");
  EXPECT_EQ((*fetched)[1].flags, (std::vector<std::string>{"\\Seen\r\n", "\\Flagged"}));
  EXPECT_EQ((*fetched)[1].internaldate_ms, 1704157445000LL);
  EXPECT_FALSE((*fetched)[2].uid.has_value());  // an unasked flag update

  auto found = s->uid_search({imap::raw("TEXT"), imap::str("šuo")}, "UTF-8");
  ASSERT_TRUE(found.ok());
  EXPECT_EQ(*found, (std::vector<uint32_t>{4, 9, 12}));
  auto cmds = f->commands();
  EXPECT_NE(cmds.back().line.find("CHARSET UTF-8 TEXT {4}\r\nšuo"), std::string::npos) << cmds.back().line;

  // BYE in the middle of a command fails it and ends the session.
  auto bye = s->run({imap::raw("NOOP")});
  ASSERT_FALSE(bye.ok());
  EXPECT_EQ(bye.error(), "BYE going down");
  EXPECT_FALSE(s->alive());
  EXPECT_FALSE(s->select("INBOX").ok());
}

// A folder of realistic messages, UIDs 101 on. Bodies are answered in UID
// order whatever the order asked, with an unasked flag update and an EXISTS
// among them; the fetch of bodies numbered `fail_fetch` (from 1) is refused.
struct CorpusServer {
  std::vector<std::string> raws = imap_test::realistic_corpus(70, 11);
  int fail_fetch = 0;
  int body_fetches = 0;
  std::uint32_t stray_uid = 0;  // answered with every fetch of bodies, never asked
  std::vector<size_t> sent;  // the bodies answered, in the order sent

  static std::uint32_t uid_of(size_t i) { return static_cast<std::uint32_t>(101 + i); }
  static std::vector<std::string> flags_of(size_t i) {
    return i % 3 ? std::vector<std::string>{"\\Seen"} : std::vector<std::string>{};
  }

  std::string answer(const ImapCommand& c) {
    if (c.verb != "UID FETCH") return {};
    const size_t set_at = c.line.find(' ', 4) + 1;
    const size_t set_end = c.line.find(' ', set_at);
    auto uids = imap::expand_uid_set(c.line.substr(set_at, set_end - set_at));
    if (!uids) return "$TAG BAD set\r\n";
    std::sort(uids->begin(), uids->end());
    const bool bodies = c.line.find("BODY.PEEK[]") != std::string::npos;
    if (bodies && ++body_fetches == fail_fetch) return "$TAG NO [UNAVAILABLE] gone\r\n";
    std::string out;
    for (size_t k = 0; k < uids->size(); ++k) {
      const size_t i = (*uids)[k] - 101;
      if (i >= raws.size()) continue;
      const std::string seq = std::to_string(i + 1);
      if (!bodies) {
        out += "* " + seq + " FETCH (UID " + std::to_string(uid_of(i)) + " RFC822.SIZE " +
               std::to_string(raws[i].size()) + ")\r\n";
        continue;
      }
      sent.push_back(i);
      std::string flags;
      for (const auto& f : flags_of(i)) flags += f;
      out += "* " + seq + " FETCH (UID " + std::to_string(uid_of(i)) + " FLAGS (" + flags +
             ") INTERNALDATE \"15-Dec-2026 10:00:0" + std::to_string(i % 10) + " +0200\" BODY[] {" +
             std::to_string(raws[i].size()) + "}\r\n" + raws[i] + ")\r\n";
      if (k == 1) out += "* 9999 FETCH (FLAGS (\\Seen))\r\n* 70 EXISTS\r\n";
    }
    if (bodies && stray_uid) {
      const std::string stray = "Subject: svetimas\r\nMessage-ID: <svetimas@x.lt>\r\n\r\nne tau\r\n";
      out += "* 500 FETCH (UID " + std::to_string(stray_uid) + " FLAGS () BODY[] {" + std::to_string(stray.size()) +
             "}\r\n" + stray + ")\r\n* 501 FETCH (FLAGS () BODY[] {" + std::to_string(stray.size()) + "}\r\n" +
             stray + ")\r\n";
    }
    return out + "$TAG OK fetched\r\n";
  }
};

// The page's messages are parsed while they arrive: the result must be what
// parsing each one by itself gives, in the server's order, across chunks.
TEST_F(FakeImapTest, FetchParsedGivesEachMessageAsParsedAloneInTheServersOrder) {
  CorpusServer served;
  auto f = start(FakeImap::Tls::Implicit, 0, [&](const ImapCommand& c) { return served.answer(c); });
  ASSERT_TRUE(f);
  auto s = imap_acc::connect(conn(*f));
  ASSERT_TRUE(s.ok()) << s.error();

  std::vector<std::uint32_t> asked;
  for (size_t i = served.raws.size(); i-- > 0;) asked.push_back(CorpusServer::uid_of(i));  // newest first
  auto got = imap_acc::fetch_parsed(*s, "inbox", 7, asked);
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_GE(served.body_fetches, 2);  // more than one chunk
  ASSERT_EQ(got->size(), served.raws.size());
  ASSERT_EQ(served.sent.size(), served.raws.size());
  for (size_t k = 0; k < served.sent.size(); ++k) {
    const size_t i = served.sent[k];
    SCOPED_TRACE(i);
    const auto flags = CorpusServer::flags_of(i);
    auto date = imap::parse_internaldate("15-Dec-2026 10:00:0" + std::to_string(i % 10) + " +0200");
    ASSERT_TRUE(date);
    auto alone = imap_acc::parse_unthreaded("inbox", 7, {CorpusServer::uid_of(i), flags, *date, served.raws[i]});
    ASSERT_TRUE(alone);
    const auto& u = (*got)[k];
    EXPECT_EQ(u.uid, alone->uid);
    EXPECT_TRUE(u.message == alone->message) << u.message.id;
    EXPECT_EQ(u.answers, alone->answers);
    EXPECT_EQ(u.key_thread, alone->key_thread);
  }

  // A refused chunk fails the whole page, whatever was parsed of the others.
  served.fail_fetch = served.body_fetches + 2;
  auto failed = imap_acc::fetch_parsed(*s, "inbox", 7, asked);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "NO [UNAVAILABLE] gone");
  imap_acc::logout(*s);
}

// Messages the server sends beside the asked ones (another UID, or none)
// are neither parsed nor stored, by the fill's fetch and the sync's alike.
TEST_F(FakeImapTest, MessagesNotAskedForAreLeftOut) {
  CorpusServer served;
  served.raws.resize(3);
  served.stray_uid = 4000;
  auto f = start(FakeImap::Tls::Implicit, 0, [&](const ImapCommand& c) { return served.answer(c); });
  ASSERT_TRUE(f);
  auto s = imap_acc::connect(conn(*f));
  ASSERT_TRUE(s.ok()) << s.error();
  const std::vector<std::uint32_t> asked{101, 102, 103};

  auto parsed = imap_acc::fetch_parsed(*s, "inbox", 7, asked);
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  std::vector<std::uint32_t> uids;
  for (const auto& u : *parsed) uids.push_back(u.uid);
  EXPECT_EQ(uids, asked);

  testing_support::TempDir dir;
  auto store = testing_support::open_store(dir);
  ASSERT_TRUE(store);
  auto stored = imap_acc::fetch_into(*s, *store, "inbox", 7, asked);
  ASSERT_TRUE(stored.ok()) << stored.error();
  EXPECT_EQ(stored->size(), 3u);
  EXPECT_EQ(store->message_count(), 3);
  EXPECT_FALSE(store->exists("i:inbox:7:4000"));
  imap_acc::logout(*s);
}

TEST_F(FakeImapTest, LoginRefusalCarriesTheAnswerNotTheCommand) {
  auto f = start(FakeImap::Tls::Implicit, 0, [](const ImapCommand& c) -> std::string {
    if (c.verb == "LOGIN") return "$TAG NO [AUTHENTICATIONFAILED] nope\r\n";
    return {};
  });
  ASSERT_TRUE(f);
  auto s = imap_acc::connect(conn(*f));
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "Neteisingas vartotojas arba slaptažodis (NO [AUTHENTICATIONFAILED] nope)");
}

// The kind of each failure is set by where the session stood: a refused
// STARTTLS is tls, a refused LOGIN auth, a refused command refused, and a
// connection that is gone or never stood network, whatever the words.
TEST_F(FakeImapTest, FailuresCarryTheKindOfWhereTheSessionStood) {
  auto plain = start(FakeImap::Tls::StartTls, 143, [](const ImapCommand& c) -> std::string {
    if (c.verb == "STARTTLS") return "$TAG BAD no TLS here\r\n";
    return {};
  });
  ASSERT_TRUE(plain);
  EXPECT_EQ(imap_acc::connect(conn(*plain)).kind(), ErrKind::tls);

  auto login = start(FakeImap::Tls::Implicit, 0, [](const ImapCommand& c) -> std::string {
    if (c.verb == "LOGIN") return "$TAG NO [AUTHENTICATIONFAILED] nope\r\n";
    return {};
  });
  ASSERT_TRUE(login);
  EXPECT_EQ(imap_acc::connect(conn(*login)).kind(), ErrKind::auth);

  auto f = start(FakeImap::Tls::Implicit, 0, [](const ImapCommand& c) -> std::string {
    if (c.verb == "CREATE") return "$TAG NO [ALREADYEXISTS] Mailbox exists\r\n";
    if (c.verb == "NOOP") return "* BYE going down\r\n";
    return {};
  });
  ASSERT_TRUE(f);
  auto s = imap_acc::connect(conn(*f));
  ASSERT_TRUE(s.ok()) << s.error();
  auto created = s->run({imap::raw("CREATE"), imap::str("Archyvas")});
  EXPECT_EQ(created.kind(), ErrKind::refused);
  EXPECT_EQ(imap_acc::err_opening("archive", created).kind, ErrKind::refused);
  EXPECT_FALSE(s->run({imap::raw("NOOP")}).ok());  // BYE: the session is over
  auto dropped = s->select("INBOX");
  ASSERT_FALSE(dropped.ok());
  EXPECT_EQ(dropped.kind(), ErrKind::network) << dropped.error();
  EXPECT_EQ(imap_acc::err(dropped).kind, ErrKind::network);

  const accounts::Conn gone = conn(*login);
  login.reset();
  EXPECT_EQ(imap_acc::connect(gone).kind(), ErrKind::network);
}

}  // namespace

// Mod-sequences in a SELECT answer, and what changed since one: the flags,
// and expunged UIDs as ranges however wide; a VANISHED that does not read
// fails the command rather than being passed over.
TEST_F(FakeImapTest, ChangesSinceAModSequence) {
  bool broken = false;
  auto f = start(FakeImap::Tls::Implicit, 0, [&broken](const ImapCommand& c) -> std::string {
    if (c.verb == "SELECT" && c.line.find("Plain") != std::string::npos)
      return "* 2 EXISTS\r\n* OK [UIDVALIDITY 5] ok\r\n* OK [NOMODSEQ] none\r\n$TAG OK [READ-WRITE] selected\r\n";
    if (c.verb == "SELECT")
      return "* 2 EXISTS\r\n* OK [UIDVALIDITY 5] ok\r\n* OK [HIGHESTMODSEQ 18446744073709551615] ok\r\n"
             "$TAG OK [READ-WRITE] selected\r\n";
    if (c.verb == "UID FETCH" && broken) return "* VANISHED (EARLIER) 1:*\r\n$TAG OK done\r\n";
    if (c.verb == "UID FETCH")
      return "* VANISHED (EARLIER) 3:1,7,9:4294967295\r\n* 1 FETCH (UID 8 FLAGS (\\Seen) MODSEQ (12))\r\n"
             "* VANISHED 10\r\n$TAG OK done\r\n";
    return {};
  });
  ASSERT_TRUE(f);
  auto s = imap_acc::connect(conn(*f));
  ASSERT_TRUE(s.ok()) << s.error();
  auto box = s->select("INBOX");
  ASSERT_TRUE(box.ok()) << box.error();
  EXPECT_EQ(box->highest_modseq, std::optional<uint64_t>(18446744073709551615ull));
  EXPECT_FALSE(box->no_modseq);
  auto plain = s->select("Plain");
  ASSERT_TRUE(plain.ok());
  EXPECT_FALSE(plain->highest_modseq);
  EXPECT_TRUE(plain->no_modseq);

  auto changes = s->uid_fetch_changed("1:*", "(UID FLAGS)", 11, true);
  ASSERT_TRUE(changes.ok()) << changes.error();
  EXPECT_EQ(f->commands().back().line, "UID FETCH 1:* (UID FLAGS) (CHANGEDSINCE 11 VANISHED)");
  using R = std::vector<std::pair<uint32_t, uint32_t>>;
  EXPECT_EQ(changes->vanished, (R{{1, 3}, {7, 7}, {9, 4294967295u}, {10, 10}}));
  ASSERT_EQ(changes->items.size(), 1u);
  EXPECT_EQ(changes->items[0].uid, std::optional<uint32_t>(8));
  EXPECT_EQ(changes->items[0].flags, std::optional<std::vector<std::string>>({"\\Seen"}));

  auto flags_only = s->uid_fetch_changed("5:*", "(UID FLAGS)", 11, false);
  ASSERT_TRUE(flags_only.ok());
  EXPECT_EQ(f->commands().back().line, "UID FETCH 5:* (UID FLAGS) (CHANGEDSINCE 11)");

  broken = true;
  auto bad = s->uid_fetch_changed("1:*", "(UID FLAGS)", 11, true);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "neteisingas serverio atsakymas (VANISHED)");
  imap_acc::logout(*s);
}
