#pragma once
// Helpers of the IMAP mailbox tests.
#include <fstream>
#include <sstream>
#include <string>

#include "db/db.h"
#include "imap_acc/kept_session.h"
#include "imap_acc/session.h"
#include "support/mail_peers.h"
#include "support/source_dir.h"
#include "support/temp_dir.h"

namespace imap_test {

// A message file of tests/fixtures/imap_acc, or "" when it cannot be read.
inline std::string fixture(const std::string& name) {
  std::ifstream f(testing_support::source_dir() / "tests/fixtures/imap_acc" / name, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

inline std::string message(const std::string& subject, const std::string& body = "Sveiki.",
                           const std::string& extra_headers = "") {
  return "From: Jonas Jonaitis <jonas@tarnbell.test>\r\nTo: x@tarnbell.test\r\nSubject: " + subject +
         "\r\nMessage-ID: <" + subject + "@tarnbell.test>\r\n" + extra_headers +
         "Content-Type: text/plain; charset=utf-8\r\n\r\n" + body + "\r\n";
}

// A store of its own in a temporary folder.
struct Store {
  testing_support::TempDir dir;
  db::DbPtr db;
  Store() {
    auto opened = db::Db::open(dir.path() / "store.sqlite3");
    if (opened.ok()) db = *opened;
  }
};

// A fresh user of the real servers, its connection, and an empty store.
class MailboxPeersTest : public testing_support::PeersTest {
 protected:
  imap_acc::KeptSession kept;  // the mailbox's, as the program keeps one
  void SetUp() override {
    PeersTest::SetUp();
    ASSERT_TRUE(store.db);
    user = peers().new_user();
    conn = peers().conn(user);
  }
  // Delivers a raw message into the user's Inbox.
  void put(const std::string& raw) {
    auto d = peers().deliver(user.email, raw);
    ASSERT_TRUE(d.ok()) << d.error();
  }

  imap_test::Store store;
  testing_support::PeerUser user;
  accounts::Conn conn;
};

// A second client, as another mail program would be.
inline imap::Client other(const accounts::Conn& conn) {
  auto s = imap_acc::connect(conn);
  if (!s.ok()) throw std::runtime_error(s.error());
  return std::move(s).value();
}

}  // namespace imap_test
