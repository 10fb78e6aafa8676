/*
 * Checks that mail server settings are worked out from an address: a known domain takes its row of
 * the provider table, an unknown one gets "mail." put before it, with ports 993 and 465.
 */
#include "imap_acc/guess.h"

#include <gtest/gtest.h>

#include <set>

using namespace imap_acc;

TEST(ImapGuess, KnownAndUnknownDomains) {
  auto g = guess("  Jonas@GMAIL.com  ");
  EXPECT_EQ(g, (Guess{"imap.gmail.com", 993, "smtp.gmail.com", 465, true}));
  auto o = guess("a@Hotmail.com");
  EXPECT_TRUE(o.known);
  EXPECT_EQ(o.smtp_port, 587);
  EXPECT_EQ(guess("ona@imone.lt"), (Guess{"mail.imone.lt", 993, "mail.imone.lt", 465, false}));
  // Without an @ the whole text is taken as the domain.
  EXPECT_EQ(guess(" Imone.LT ").imap_host, "mail.imone.lt");
  // The domain is what follows the last @.
  EXPECT_EQ(guess("x@y@Pastas.lt").smtp_host, "mail.pastas.lt");
  EXPECT_EQ(to_json(g).dump(),
            R"({"imap_host":"imap.gmail.com","imap_port":993,"smtp_host":"smtp.gmail.com","smtp_port":465,"known":true})");
}

TEST(ImapGuess, TableShape) {
  const size_t counts[] = {2, 4, 1, 3, 2, 2, 2, 2, 3};
  const unsigned ports[] = {465, 587, 465, 587, 465, 587, 465, 465, 465};
  ASSERT_EQ(KNOWN_PROVIDERS.size(), 9u);
  std::set<std::string> seen;
  for (size_t i = 0; i < 9; ++i) {
    EXPECT_EQ(KNOWN_PROVIDERS[i].domains.size(), counts[i]);
    EXPECT_EQ(KNOWN_PROVIDERS[i].smtp_port, ports[i]);
    // insert gives false for a domain already seen, so no domain may stand in two rows.
    for (const char* d : KNOWN_PROVIDERS[i].domains) EXPECT_TRUE(seen.insert(d).second) << d;
  }
}
