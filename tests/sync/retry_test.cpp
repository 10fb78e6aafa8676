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
      {"SMTP klaida: Couldn't resolve host name", true},
      {"SMTP klaida: Failed to connect to smtp.example.lt port 587 after 3 ms: Connection refused", true},
      {"SMTP klaida: Timeout was reached", true},
      {"SMTP klaida: SSL connect error", true},
      {"SMTP klaida: RCPT failed: 451", true},
      {"SMTP klaida: 421 4.7.0 Try again later", true},
      {"SMTP klaida: server said 452 4.3.1 Insufficient system storage", true},
      // permanent
      {"SMTP klaida: RCPT failed: 550", false},
      {"SMTP klaida: 554 5.7.1 Relay access denied", false},
      {"SMTP klaida: Login denied", false},
      {"SMTP klaida: bad address 0.465.1", false},
      {"Neteisingas adresas „jonas“: Missing domain or user", false},
      {"Nenurodytas gavėjas", false},
      {"IMAP klaida: NO [AUTHENTICATIONFAILED] Authentication failed.", false},
      {"Gmail klaida (400 Bad Request): Invalid To header", false},
      {"[json.exception.parse_error.101] parse error", false},
      {"DB klaida: disk I/O error", false},
  };
  for (const auto& c : cases) EXPECT_EQ(mailsync::is_passing_failure(c.error), c.passing) << c.error;
}
