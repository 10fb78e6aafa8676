#include "sync/retry.h"

#include <gtest/gtest.h>

TEST(PassingFailure, Table) {
  struct Case {
    const char* error;
    bool passing;
  } cases[] = {
      {"Tinklo klaida: Timeout was reached", true},
      {"Neprisijungta prie Gmail", true},
      {"IMAP klaida: Temporary failure in name resolution", true},
      {"IMAP klaida: Connection refused", true},
      {"IMAP klaida: baigėsi skaitymo laikas", true},
      {"IMAP klaida: ryšys nutrūkęs", true},
      {"TLS klaida: certificate verify failed", true},
      // SMTP failures pass by the kind their sender found, never by the
      // words of the text (an address may hold "ssl" or "info404")
      {"SMTP klaida (laikina): Operation too slow. Less than 1 bytes/sec transferred the last 60 seconds", true},
      {"SMTP klaida (laikina): RCPT failed: 451", true},
      {"SMTP klaida: Timeout was reached", false},
      {"SMTP klaida: SSL connect error", false},
      {"SMTP klaida: RCPT failed: 550 <ssl.info404@example.lt>: Recipient address rejected", false},
      {"SMTP klaida: 554 5.7.1 Relay access denied, try 421 later", false},
      {"SMTP klaida: Login denied", false},
      {"SMTP: connection timeout", false},
      // permanent
      {"Neteisingas adresas „jonas“: Missing domain or user", false},
      {"Nenurodytas gavėjas", false},
      {"IMAP klaida: NO [AUTHENTICATIONFAILED] Authentication failed.", false},
      {"Gmail klaida (400 Bad Request): Invalid To header", false},
      {"[json.exception.parse_error.101] parse error", false},
      {"DB klaida: disk I/O error", false},
  };
  for (const auto& c : cases) EXPECT_EQ(mailsync::is_passing_failure(c.error), c.passing) << c.error;
}
