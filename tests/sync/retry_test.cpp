/*
 * Checks the rule that decides whether a failure is passing. The decision rests on the ErrKind
 * alone, so the tests follow a kind through the wrappers that the HTTP, IMAP and SMTP code put
 * around an error, and compare the SMTP sender's own judgement with the rule.
 */
#include "sync/retry.h"

#include <gtest/gtest.h>

#include "imap_acc/session.h"
#include "platform/http.h"
#include "smtp/smtp.h"

// A tls failure passes but a certificate one does not, and neither do rate_limit and server_error.
TEST(PassingFailure, ByKind) {
  struct Case {
    ErrKind kind;
    bool passing;
  } cases[] = {
      {ErrKind::network, true},    {ErrKind::tls, true},           {ErrKind::signed_out, true},
      {ErrKind::busy, true},       {ErrKind::certificate, false},  {ErrKind::auth, false},
      {ErrKind::refused, false},   {ErrKind::server_error, false}, {ErrKind::rate_limit, false},
      {ErrKind::not_found, false}, {ErrKind::local, false},        {ErrKind::other, false},
  };
  for (const auto& c : cases) EXPECT_EQ(mailsync::is_passing_failure(c.kind), c.passing) << kind_name(c.kind);
}

// The words a caller puts around a failure change nothing: whether it passes
// is the kind its maker gave it, whatever the text holds.
TEST(PassingFailure, TheKindSurvivesTheCallersWords) {
  const Result<int> timeout = err(ErrKind::network, "Timeout was reached");
  const Result<int> refused = err(ErrKind::refused, "NO [AUTHENTICATIONFAILED] Authentication failed.");
  // The address and the reply hold "ssl", "404" and "timeout", words that a rule reading the text
  // could take for a connection problem. The kind is refused, so it must not pass.
  const Result<int> address = err(ErrKind::refused, "RCPT failed: 550 <ssl.info404@example.lt>: timeout");
  // A plain err passes once http::network_err wraps it, yet a plain err that merely begins with
  // the same Lithuanian words does not.
  struct Case {
    Err error;
    bool passing;
  } cases[] = {
      {http::network_err(timeout), true},
      {http::network_err(Result<int>(err("antraštėje negali būti eilutės pabaigos"))), true},
      {imap_acc::err(timeout), true},
      {imap_acc::err(refused), false},
      {imap_acc::err_opening("sent", refused), false},
      {imap_acc::err_opening("sent", timeout), true},
      {err_as(address, "SMTP klaida: " + address.error()), false},
      {err("Tinklo klaida, bet pasakyta kitaip"), false},
  };
  for (const auto& c : cases) EXPECT_EQ(mailsync::is_passing_failure(c.error.kind), c.passing) << c.error.msg;
  EXPECT_EQ(http::network_err(timeout).msg, "Tinklo klaida: Timeout was reached");
  EXPECT_EQ(imap_acc::err(timeout).msg, "IMAP klaida: Timeout was reached");
}

// What the SMTP sender calls passing (and marks "SMTP klaida (laikina): ")
// is what the retry rule passes.
TEST(PassingFailure, SmtpPassingAgreesWithItsKind) {
  // All 99 pairs are checked for agreement, not for a fixed answer, so a change to one side has to
  // be matched in the other.
  for (int rc : {0, 6, 7, 28, 35, 55, 56, 52, 60, 67, 8})
    for (long reply : {0L, 354L, 421L, 451L, 454L, 530L, 535L, 550L, 552L})
      EXPECT_EQ(smtp::smtp_failure_passes(rc, reply), mailsync::is_passing_failure(smtp::smtp_failure_kind(rc, reply)))
          << rc << " " << reply;
}
