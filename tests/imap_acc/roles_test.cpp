/*
 * Checks how a server's folder listing is turned into a map from role to folder name. Special-use
 * attributes are tried first, then a table of known names, then message counts between folders of
 * the same name. The listings are written out by hand, so no server is needed. The last test
 * covers the decoding of mailbox names and the names given to folders the program creates.
 */
#include "imap_acc/roles.h"

#include <gtest/gtest.h>

using namespace imap_acc;

namespace {
// Resolves without message counts and returns the map by value, so the tests can index it.
// Indexing a missing role would add it, which is why absence is checked with count.
RoleMap roles(std::vector<ListedFolder> listing) { return roles_from_listing(listing); }
}  // namespace

// Attributes match in any letter case and at any place in the list. Bin and Other trash both carry
// the trash attribute, and the one listed first is taken.
TEST(ImapRoles, SpecialUseWinsOverNames) {
  auto r = roles({{"INBOX", {}}, {"Sent", {}}, {"Sent Items", {"\\Sent"}}, {"Bin", {"\\HasNoChildren", "\\TRASH"}},
                  {"Other trash", {"\\Trash"}}});
  EXPECT_EQ(r["inbox"], "INBOX");
  EXPECT_EQ(r["sent"], "Sent Items");
  EXPECT_EQ(r["trash"], "Bin");  // first attribute wins
}

// Sent wins although Sent Items is listed before it. A parent path ending in a dot or a slash is
// ignored for matching, but the result keeps the full name.
TEST(ImapRoles, NameTableDecidesByCandidateOrder) {
  auto r = roles({{"INBOX", {}}, {"Sent Items", {}}, {"INBOX.Drafts", {}}, {"Sent", {}}, {"Mail/Deleted Items", {}},
                  {"INBOX.Spam", {}}});
  EXPECT_EQ(r["sent"], "Sent");
  EXPECT_EQ(r["drafts"], "INBOX.Drafts");
  EXPECT_EQ(r["trash"], "Mail/Deleted Items");
  EXPECT_EQ(r["junk"], "INBOX.Spam");
  EXPECT_FALSE(r.count("archive"));

  // The order of the table also holds across different parents: Sent comes before Sent Mail, which
  // is still accepted when it stands alone.
  auto dotted = roles({{"INBOX", {}}, {"INBOX.Sent", {}}, {"Mail/Sent Mail", {}}});
  EXPECT_EQ(dotted["sent"], "INBOX.Sent");
  EXPECT_EQ(roles({{"Mail/Sent Mail", {}}})["sent"], "Mail/Sent Mail");
}

// Only the whole last part of a name counts: Presents merely contains "sent", and Archive/2023
// ends in 2023. A folder marked Noselect cannot be opened, so its fitting name does not help.
TEST(ImapRoles, NamesThatMustNotMatch) {
  auto r = roles({{"Presents", {}}, {"Archive/2023", {}}, {"Trash", {"\\Noselect"}}, {"My Junkyard", {}}});
  EXPECT_FALSE(r.count("sent"));
  EXPECT_FALSE(r.count("archive"));
  EXPECT_FALSE(r.count("trash"));
  EXPECT_FALSE(r.count("junk"));
}

TEST(ImapRoles, LithuanianNamesWithAndWithoutDiacritics) {
  struct Case {
    const char* name;
    const char* role;
  };
  const Case cases[] = {
      {"IŠSIŲSTI", "sent"},     {"Issiusti", "sent"},   {"Šiukšlinė", "trash"}, {"siuksline", "trash"},
      {"Juodraščiai", "drafts"}, {"ARCHYVAS", "archive"},
      {"Šiukšliadėžė", "trash"}, {"Ištrinti laiškai", "trash"}, {"Išsiųsti laiškai", "sent"},
      {"Šlamštas", "junk"},      {"Brukalas", "junk"},   {"INBOX.Juodraštis", "drafts"},
      // as servers list them: modified UTF-7
      {"I&AWE-si&AXM-sti", "sent"}, {"&AWA-iuk&AWE-lin&ARc-", "trash"}, {"&AWA-iuk&AWE-liad&ARcBfgEX-", "trash"},
      {"&AWA-lam&AWE-tas", "junk"},
  };
  // Each name is listed alone, so no other candidate can decide the role. The result must be the
  // name exactly as listed, still encoded where it was, because that is what the server knows.
  for (const auto& c : cases) {
    auto r = roles({{c.name, {}}});
    EXPECT_EQ(r[c.role], c.name) << c.name;
  }
}

// Special-use first, then the name table in its order, then, between
// folders of the same name, the one that holds mail.
TEST(ImapRoles, WhichCandidateWins) {
  struct Case {
    const char* what;
    std::vector<ListedFolder> listing;
    MessageCounts counts;
    const char* role;
    const char* want;
  };
  const Case cases[] = {
      {"special-use over an earlier name", {{"Trash", {}}, {"&AWA-iuk&AWE-liad&ARcBfgEX-", {"\\Trash"}}}, {},
       "trash", "&AWA-iuk&AWE-liad&ARcBfgEX-"},
      {"special-use over a fuller folder", {{"Sent", {}}, {"Sent Items", {"\\Sent"}}}, {{"Sent", 90}}, "sent",
       "Sent Items"},
      {"table order over mail", {{"Deleted Items", {}}, {"Trash", {}}}, {{"Deleted Items", 40}}, "trash", "Trash"},
      {"English before Lithuanian", {{"Šiukšliadėžė", {}}, {"Trash", {}}}, {}, "trash", "Trash"},
      {"the same name twice: the one with mail", {{"Trash", {}}, {"INBOX.Trash", {}}}, {{"INBOX.Trash", 7}},
       "trash", "INBOX.Trash"},
      {"the same name twice, both empty: the first listed", {{"INBOX.Trash", {}}, {"Trash", {}}}, {}, "trash",
       "INBOX.Trash"},
  };
  // A folder without an entry in the counts loses to one with mail. A missing role makes at()
  // throw, which fails the test.
  for (const auto& c : cases) EXPECT_EQ(roles_from_listing(c.listing, c.counts).at(c.role), c.want) << c.what;

  // Only ties are counted: folders matching one name for a role without a
  // special-use folder.
  EXPECT_EQ(tied_folders({{"Trash", {}}, {"INBOX.Trash", {}}, {"Sent", {}}, {"Drafts", {"\\Drafts"}},
                          {"INBOX.Drafts", {}}, {"Mail/Drafts", {}}}),
            (std::vector<std::string>{"Trash", "INBOX.Trash"}));
}

// The all-mail folder fills the archive role only while nothing else does: Archives, found by name
// alone, takes precedence over it.
TEST(ImapRoles, AllServesAsArchive) {
  auto r = roles({{"[Gmail]/All Mail", {"\\All"}}, {"[Gmail]", {"\\Noselect"}}});
  EXPECT_EQ(r["all"], "[Gmail]/All Mail");
  EXPECT_EQ(r["archive"], "[Gmail]/All Mail");
  auto own = roles({{"All", {"\\All"}}, {"Archives", {}}});
  EXPECT_EQ(own["archive"], "Archives");
}

// In the first case AQU carries 18 bits: 16 make U+0105, the letter ą, and two zero bits are left
// over. An ampersand followed at once by a dash is a plain ampersand, and a sequence without its
// closing dash leaves the whole name undecoded.
TEST(ImapRoles, ModifiedUtf7Decoding) {
  EXPECT_EQ(decode_mailbox_name("J&AQU-"), "Ją");
  EXPECT_EQ(decode_mailbox_name("A&-B"), "A&B");
  EXPECT_EQ(decode_mailbox_name("&Jjo-!"), "\u263A!");
  EXPECT_EQ(decode_mailbox_name("broken&AAA"), "broken&AAA");
  EXPECT_EQ(created_name("trash"), "Trash");
  EXPECT_EQ(created_name("junk"), "");
}
