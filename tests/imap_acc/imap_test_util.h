#pragma once
// Helpers of the IMAP mailbox tests against the real servers.
#include <string>

#include "db/db.h"
#include "imap_acc/session.h"
#include "support/temp_dir.h"

namespace imap_test {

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

// A second client, as another mail program would be.
inline imap::Client other(const imap_acc::Conn& conn) {
  auto s = imap_acc::connect(conn);
  if (!s.ok()) throw std::runtime_error(s.error());
  return std::move(s).value();
}

}  // namespace imap_test
