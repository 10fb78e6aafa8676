#pragma once
// The real mail servers of the tests (Dovecot and Postfix on loopback,
// tests/peers/start.sh), started once per ctest run by the fixture
// "mail_peers". A test suite whose name ends in "Peers" gets that fixture
// (cmake/parts/mail_peers.cmake), e.g.
//
//   class SyncPeers : public testing_support::PeersTest {};
//   TEST_F(SyncPeers, FirstRunIsFull) {
//     auto user = peers().new_user();          // fresh, empty mailbox
//     ASSERT_TRUE(peers().deliver(user.email, raw_message).ok());
//     accounts::Conn c = peers().imap_conn(user);  // STARTTLS on 143
//     ...
//   }
//
// Tests share the servers, so each one works in mailboxes of its own users.
// The same Dovecot answers as servers of other kinds on further addresses
// (a user's `conn` with `imap_host` changed): 127.0.0.3 and 127.0.0.4 with
// fewer capabilities; 127.0.0.5 (personal namespace "INBOX."), 127.0.0.6
// and 127.0.0.7 (no special-use) with INBOX alone; 127.0.0.8 a bare
// IMAP4rev1 (tests/peers/start.sh). A delivery over LMTP makes the usual
// folders in a mailbox: tests of those with INBOX alone APPEND instead.
// SSL_CERT_FILE points at the run's test CA for every PeersTest.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "accounts/conn.h"
#include "util/result.h"

namespace testing_support {

struct PeerUser {
  std::string email;     // also the login name
  std::string password;
};

struct MailPeers {
  std::string dir;
  std::string host = "127.0.0.1";  // the certificate names localhost and 127.0.0.1
  std::string domain;              // mail domain of the users
  uint16_t imap_port = 143;        // STARTTLS
  uint16_t imaps_port = 993;       // implicit TLS
  uint16_t submission_port = 587;  // STARTTLS required
  uint16_t smtps_port = 465;       // implicit TLS
  uint16_t smtp_plain_port = 2525; // no TLS offered
  uint16_t lmtp_port = 24;
  std::string ca_file;             // the test CA
  std::string other_ca_file;       // a CA that signed nothing of these servers
  std::string users_file;
  std::string shared_password;     // of every user without a password of its own

  // A new user with an empty mailbox (special-use folders Sent, Drafts,
  // Trash, Junk, Archive), unique across test processes. By default it has
  // the shared password and is ready at once; a password of its own (no ':'
  // or line breaks) costs about a second until the server has read it.
  PeerUser new_user(std::string password = {}) const;

  // Delivers a raw message (CRLF or LF lines) into the user's Inbox over LMTP.
  Status deliver(const std::string& to_email, const std::string& message) const;

  // Connection parameters for the user: IMAP over STARTTLS on 143 and SMTP
  // over implicit TLS on 465 (change the ports for the other modes).
  accounts::Conn conn(const PeerUser& user) const;
};

// The running servers; fails the calling test (fatally) when they are not
// running. Reads <build>/mail-peers/peers.env, or TB_MAIL_PEERS_DIR.
const MailPeers& mail_peers();

// Base fixture: the servers, and SSL_CERT_FILE set to their CA.
class PeersTest : public ::testing::Test {
 protected:
  void SetUp() override;
  const MailPeers& peers() const { return mail_peers(); }
};

}  // namespace testing_support
