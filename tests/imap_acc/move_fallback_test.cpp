// Moving without MOVE, and expunging with and without UID EXPUNGE, against
// the scripted server.
#include <gtest/gtest.h>

#include <random>

#include "fakes/fake_imap.h"
#include "imap_acc/actions.h"
#include "imap_acc/session.h"
#include "support/test_ca.h"

namespace {

using fakes::FakeImap;
using fakes::ImapCommand;

// Picks a last octet from 2 to 251. The generator is static, so the second pass of the loop draws
// the next number instead of seeding anew.
std::string fallback_loopback_address() {
  static std::mt19937 rng(std::random_device{}());
  return "127.0.8." + std::to_string(2 + rng() % 250);
}

// Leaves out session set-up and logout but keeps the order of the rest, so an unexpected extra
// command makes the comparison fail.
std::vector<std::string> verbs(const FakeImap& f) {
  std::vector<std::string> out;
  for (const auto& c : f.commands())
    if (c.verb != "LOGIN" && c.verb != "CAPABILITY" && c.verb != "SELECT" && c.verb != "LOGOUT") out.push_back(c.verb);
  return out;
}

TEST(ImapMoveFallback, CopyDeleteAndTheRightExpunge) {
  for (bool uidplus : {true, false}) {
    SCOPED_TRACE(uidplus);
    std::string address = fallback_loopback_address();
    testing_support::TestCa ca({address});
    // Has to be set before connect, and must overwrite, since each pass makes a new authority.
    setenv("SSL_CERT_FILE", ca.ca_cert().c_str(), 1);
    const std::string caps = uidplus ? "IMAP4rev1 UIDPLUS" : "IMAP4rev1";
    FakeImap::Options o;
    o.address = address;
    o.tls = FakeImap::Tls::Implicit;
    o.cert_file = ca.server_cert().string();
    o.key_file = ca.server_key().string();
    o.greeting = "* OK [CAPABILITY " + caps + "] fake ready\r\n";
    FakeImap f(o, [&](const ImapCommand& c) -> std::string {
      if (c.verb == "LOGIN") return "$TAG OK [CAPABILITY " + caps + "] in\r\n";
      if (c.verb == "CAPABILITY") return "* CAPABILITY " + caps + "\r\n$TAG OK done\r\n";
      if (c.verb == "SELECT") return "* 3 EXISTS\r\n* OK [UIDVALIDITY 9] v\r\n$TAG OK [READ-WRITE] done\r\n";
      // MOVE is not among the announced capabilities, yet the client is expected to try it; this
      // BAD reply is what sends it to the copy.
      if (c.verb == "UID MOVE") return "$TAG BAD unknown command\r\n";
      // COPYUID names the target's UIDVALIDITY 4, then the source and new UIDs in matching order:
      // 5 became 11 and 7 became 12. The 9 from SELECT belongs to INBOX.
      if (c.verb == "UID COPY") return uidplus ? "$TAG OK [COPYUID 4 5,7 11:12] copied\r\n" : "$TAG OK copied\r\n";
      return "";
    });
    ASSERT_TRUE(f.listening());
    accounts::Conn conn;
    conn.imap_host = address;
    conn.imap_port = f.port();
    conn.username = "jonas";
    conn.password = "p";
    auto s = imap_acc::connect(conn);
    ASSERT_TRUE(s.ok()) << s.error();
    ASSERT_TRUE(s->select("INBOX").ok());
    auto moved = imap_acc::move_uids(*s, {5, 7}, "Archive");
    ASSERT_TRUE(moved.ok()) << moved.error();
    EXPECT_EQ(moved->has_value(), uidplus);
    if (uidplus) {
      EXPECT_EQ((*moved)->uidvalidity, 4u);
      EXPECT_EQ((*moved)->target, (std::vector<uint32_t>{11, 12}));
    }
    imap_acc::logout(*s);
    auto v = verbs(f);
    // The copy must precede the deletion mark, or a failed copy could lose mail. UID EXPUNGE
    // removes just the listed messages, whereas plain EXPUNGE removes all those marked deleted in
    // the folder.
    std::vector<std::string> want{"UID MOVE", "UID COPY", "UID STORE", uidplus ? "UID EXPUNGE" : "EXPUNGE"};
    EXPECT_EQ(v, want);
    for (const auto& c : f.commands()) {
      if (c.verb == "UID STORE") {
        EXPECT_NE(c.line.find("5,7 +FLAGS.SILENT (\\Deleted)"), std::string::npos) << c.line;
      }
    }
  }
}

}  // namespace
