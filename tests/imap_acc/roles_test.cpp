#include "imap_acc/roles.h"

#include <gtest/gtest.h>

using namespace imap_acc;

namespace {
RoleMap roles(std::vector<ListedFolder> listing) { return roles_from_listing(listing); }
}  // namespace

TEST(ImapRoles, SpecialUseWinsOverNames) {
  auto r = roles({{"INBOX", {}}, {"Sent", {}}, {"Sent Items", {"\\Sent"}}, {"Bin", {"\\HasNoChildren", "\\TRASH"}},
                  {"Other trash", {"\\Trash"}}});
  EXPECT_EQ(r["inbox"], "INBOX");
  EXPECT_EQ(r["sent"], "Sent Items");
  EXPECT_EQ(r["trash"], "Bin");  // first attribute wins
}

TEST(ImapRoles, NameTableDecidesByCandidateOrder) {
  auto r = roles({{"INBOX", {}}, {"Sent Items", {}}, {"INBOX.Drafts", {}}, {"Sent", {}}, {"Mail/Deleted Items", {}},
                  {"INBOX.Spam", {}}});
  EXPECT_EQ(r["sent"], "Sent");
  EXPECT_EQ(r["drafts"], "INBOX.Drafts");
  EXPECT_EQ(r["trash"], "Mail/Deleted Items");
  EXPECT_EQ(r["junk"], "INBOX.Spam");
  EXPECT_FALSE(r.count("archive"));

  auto dotted = roles({{"INBOX", {}}, {"INBOX.Sent", {}}, {"Mail/Sent Mail", {}}});
  EXPECT_EQ(dotted["sent"], "INBOX.Sent");
  EXPECT_EQ(roles({{"Mail/Sent Mail", {}}})["sent"], "Mail/Sent Mail");
}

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
      // as servers list them: modified UTF-7
      {"I&AWE-si&AXM-sti", "sent"}, {"&AWA-iuk&AWE-lin&ARc-", "trash"},
  };
  for (const auto& c : cases) {
    auto r = roles({{c.name, {}}});
    EXPECT_EQ(r[c.role], c.name) << c.name;
  }
}

TEST(ImapRoles, AllServesAsArchive) {
  auto r = roles({{"[Gmail]/All Mail", {"\\All"}}, {"[Gmail]", {"\\Noselect"}}});
  EXPECT_EQ(r["all"], "[Gmail]/All Mail");
  EXPECT_EQ(r["archive"], "[Gmail]/All Mail");
  auto own = roles({{"All", {"\\All"}}, {"Archives", {}}});
  EXPECT_EQ(own["archive"], "Archives");
}

TEST(ImapRoles, ModifiedUtf7Decoding) {
  EXPECT_EQ(decode_mailbox_name("J&AQU-"), "Ją");
  EXPECT_EQ(decode_mailbox_name("A&-B"), "A&B");
  EXPECT_EQ(decode_mailbox_name("&Jjo-!"), "\u263A!");
  EXPECT_EQ(decode_mailbox_name("broken&AAA"), "broken&AAA");
  EXPECT_EQ(created_name("trash"), "Trash");
  EXPECT_EQ(created_name("junk"), "");
}
