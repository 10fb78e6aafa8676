/*
 * Checks the text forms the mailbox code keeps its keys in: message ids, thread keys and ids, UID
 * sets and label lists. The functions are called on plain values, so no server or store is needed.
 */
#include "imap_acc/ids.h"

#include <gtest/gtest.h>

using namespace imap_acc;

TEST(ImapIds, ParseIdTable) {
  struct Case {
    const char* id;
    std::optional<ParsedId> want;
  };
  // The reader is lenient about a further field, a plus sign and an empty role, but strict about
  // range: 4294967295 is the largest 32-bit value, and one more is refused, not wrapped.
  const Case cases[] = {
      {"i:inbox:1700000000:42", ParsedId{"inbox", 1700000000u, 42u}},
      {"i:inbox:1:2:x", ParsedId{"inbox", 1, 2}},
      {"i:inbox:+7:+9", ParsedId{"inbox", 7, 9}},
      {"i::1:2", ParsedId{"", 1, 2}},
      {"i:inbox:4294967295:4294967295", ParsedId{"inbox", 4294967295u, 4294967295u}},
      {"i:inbox:1", std::nullopt},
      {"p:trash:i:inbox:1:2", std::nullopt},
      {"i:inbox:-1:2", std::nullopt},
      {"i:inbox:1:4294967296", std::nullopt},
      {"i:inbox:1: 2", std::nullopt},
      {"i:inbox::2", std::nullopt},
      {"18c2b3a4f5", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_id(c.id), c.want) << c.id;
  EXPECT_EQ(make_id("sent", 5, 77), "i:sent:5:77");
  EXPECT_EQ(pending_id("archive", "i:inbox:7:42"), "p:archive:i:inbox:7:42");
}

TEST(ImapIds, ShortHashAndThreadKeys) {
  // A t and the first 16 hex digits of the key's SHA-256.
  EXPECT_EQ(thread_id_for_key("abc"), "tba7816bf8f01cfea");
  EXPECT_EQ(util::short_hash("").size(), 16u);

  // The first reference names the start of the conversation, so an answer gets the same key as the
  // message that began it.
  ThreadKeyInput reply;
  reply.references = ids_of(std::vector<std::string>{"r1", "r2"});
  reply.in_reply_to = ids_of("r2");
  ThreadKeyInput root;
  root.message_id_header = "<r1>";
  EXPECT_EQ(thread_key(reply), "<r1>");
  EXPECT_EQ(thread_key(reply), thread_key(root));

  ThreadKeyInput only_reply;
  only_reply.in_reply_to = {"<p>"};
  only_reply.message_id_header = "<me>";
  EXPECT_EQ(thread_key(only_reply), "<p>");

  // With no ids at all, subject, sender and date are joined by bars.
  ThreadKeyInput bare;
  bare.subject = "S";
  bare.from = "F";
  bare.internal_date_ms = 5000;
  EXPECT_EQ(thread_key(bare), "S|F|5000");
  bare.subject.clear();
  EXPECT_EQ(thread_key(bare), "|F|5000");
}

TEST(ImapIds, IdsOfStripsEveryBracket) {
  EXPECT_EQ(ids_of("<<r1>>"), std::vector<std::string>{"<r1>"});
  EXPECT_EQ(ids_of(std::vector<std::string>{"a@x", "<b@x>", "", "<>"}),
            (std::vector<std::string>{"<a@x>", "<b@x>"}));
}

TEST(ImapIds, FlagLabelsByRole) {
  struct Case {
    const char* role;
    std::vector<std::string> flags;
    std::string want;
  };
  // Flag names match in any letter case. Sent gets no UNREAD even without \Seen, unlike inbox and
  // archive.
  const Case cases[] = {
      {"inbox", {}, "INBOX,UNREAD"},
      {"inbox", {"\\Seen", "\\Flagged"}, "INBOX,STARRED"},
      {"sent", {}, "SENT"},
      {"drafts", {"\\Draft"}, "DRAFT"},
      {"archive", {}, "UNREAD"},
      {"trash", {"\\seen", "\\FLAGGED"}, "TRASH,STARRED"},
      {"junk", {"\\Seen"}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(join_labels(flag_labels(c.role, c.flags)), c.want) << c.role;
}

TEST(ImapIds, UidSetAndLabelEdits) {
  EXPECT_EQ(uid_set({9, 3, 9}), "9,3,9");
  EXPECT_EQ(uid_set({}), "");
  EXPECT_EQ(new_labels("INBOX,,UNREAD", {}, {"UNREAD"}), "INBOX");
  // Removal comes first: INBOX is taken out, then added again at the end. Blank entries vanish.
  EXPECT_EQ(new_labels("INBOX,UNREAD", {"ARCHIVE_NOT", "", "INBOX"}, {"INBOX"}), "UNREAD,ARCHIVE_NOT,INBOX");
  EXPECT_EQ(new_labels("", {"UNREAD"}, {}), "UNREAD");
  EXPECT_EQ(new_labels("unread", {}, {"UNREAD"}), "unread");
}
