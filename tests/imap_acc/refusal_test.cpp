#include <gtest/gtest.h>

#include "imap_acc/session.h"

using namespace imap_acc;

// A server's refusal follows the sentence of what failed; anything else
// stays an IMAP error, which the retry rules read as a passing failure.
TEST(ImapRefusal, ServerWordsInParenthesesAfterTheSentence) {
  struct Case {
    const char* error;
    const char* want;
  } cases[] = {
      {"NO Invalid mailbox name.", "Nepavyko sukurti aplanko „Archyvas“ serveryje (NO Invalid mailbox name.)"},
      {"BAD [CLIENTBUG] Bad name", "Nepavyko sukurti aplanko „Archyvas“ serveryje (BAD [CLIENTBUG] Bad name)"},
      {"ryšys nutrūkęs", "IMAP klaida: ryšys nutrūkęs"},
      {"BYE Server shutting down", "IMAP klaida: BYE Server shutting down"},
      {"NOPE", "IMAP klaida: NOPE"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(err_refused("Nepavyko sukurti aplanko „Archyvas“ serveryje", c.error).msg, c.want) << c.error;
  EXPECT_EQ(err_opening("trash", "NO [NONEXISTENT] Mailbox doesn't exist: Trash").msg,
            "Nepavyko atidaryti aplanko „Šiukšlinė“ serveryje (NO [NONEXISTENT] Mailbox doesn't exist: Trash)");
}
