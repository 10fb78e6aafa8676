// Raw messages as stored messages: the fixture corpus through the same
// conversion the fetch uses.
#include <gtest/gtest.h>

#include "db/db.h"
#include "imap_acc/fetch.h"
#include "imap_acc/ids.h"
#include "imap_acc/imap_test_util.h"
#include "imap_acc/search.h"
#include "support/temp_dir.h"

using namespace imap_acc;
using imap_test::fixture;

namespace {

// Gives each test an empty store of its own and turns raw messages into stored ones without any
// server.
class ParseRaw : public ::testing::Test {
 protected:
  void SetUp() override {
    auto db = db::Db::open(dir.path() / "s.sqlite3");
    ASSERT_TRUE(db.ok()) << db.error();
    store = *db;
  }
  // UIDVALIDITY 7 and UID 42 are fixed, so with the default role the id is "i:inbox:7:42". An
  // internal value of 0 stands for a missing INTERNALDATE.
  db::Message parse(const std::string& raw, std::vector<std::string> flags = {}, std::int64_t internal = 0,
                    const char* role = "inbox") {
    auto m = parse_raw(*store, role, 7, RawFetched{42, flags, internal, raw});
    EXPECT_TRUE(m.has_value());
    return m.value_or(db::Message{});
  }
  db::Message parse_fixture(const std::string& name) { return parse(fixture(name)); }

  // Declared before store, so it is destroyed after it and the database handle is released before
  // its directory.
  testing_support::TempDir dir;
  db::DbPtr store;
};

TEST_F(ParseRaw, HeadersAddressesAndBodies) {
  auto m = parse_fixture("alternative.eml");
  EXPECT_EQ(m.id, "i:inbox:7:42");
  EXPECT_EQ(m.from_addr, "Rūta Petraitė <ruta@example.lt>");
  EXPECT_EQ(m.to_addr, "Jonas <jonas@example.lt>");
  EXPECT_EQ(m.cc, "kopija@example.lt");
  EXPECT_EQ(m.reply_to, "");
  EXPECT_EQ(m.message_id_header, "<alt-1@example.lt>");
  // With no ancestor to follow, the thread id is hashed from the message's own id, angle brackets
  // included.
  EXPECT_EQ(m.thread_id, "t" + util::short_hash("<alt-1@example.lt>"));
  EXPECT_EQ(m.snippet, "Labas, rytoj susitinkame.");
  EXPECT_NE(m.body_html.find("<b>susitinkame</b>"), std::string::npos);
  EXPECT_EQ(m.internal_date, 1797275045000);  // no INTERNALDATE: the Date header
  EXPECT_EQ(m.labels, "INBOX,UNREAD");
  EXPECT_TRUE(m.is_unread);
  EXPECT_TRUE(m.attachments.empty());

  // \Seen takes away UNREAD and \Flagged adds STARRED. INTERNALDATE, in milliseconds, now wins
  // over the Date header.
  auto seen = parse(fixture("alternative.eml"), {"\\Seen", "\\Flagged"}, 1700000000123);
  EXPECT_EQ(seen.labels, "INBOX,STARRED");
  EXPECT_FALSE(seen.is_unread);
  EXPECT_EQ(seen.internal_date, 1700000000123);
}

TEST_F(ParseRaw, PlainOnlyHtmlOnlyAndNoDate) {
  auto plain = parse("Subject: S\r\nFrom: F <f@x.lt>\r\n\r\n\r\n\r\n  Pirmas   žodis\r\nantras\r\n");
  EXPECT_EQ(plain.snippet, "Pirmas žodis antras");
  EXPECT_EQ(plain.body_html, "");  // plain text is stored as text alone
  EXPECT_EQ(plain.date, "");
  EXPECT_EQ(plain.internal_date, 0);
  // no ids at all: the thread is hashed from subject, sender and INTERNALDATE
  EXPECT_EQ(plain.thread_id, "t" + util::short_hash("S|F <f@x.lt>|0"));

  auto html = parse_fixture("no_date.eml");
  EXPECT_EQ(html.date, "");
  EXPECT_EQ(html.internal_date, 0);
  EXPECT_NE(html.body_text.find("Tik"), std::string::npos);
  EXPECT_EQ(html.body_text.find("color"), std::string::npos);  // the style element is gone

  std::string long_body(500, 'x');
  EXPECT_EQ(parse("Subject: L\r\n\r\n" + long_body).snippet.size(), 200u);
  // Leading blanks are dropped before the cut to 200; cutting first would leave an empty snippet,
  // as the body starts with 300 spaces.
  auto lt = parse("Subject: L\r\n\r\n" + std::string(300, ' ') + std::string(250, 'a') + "ą");
  EXPECT_EQ(lt.snippet, std::string(200, 'a'));
}

// The stored rows have thread ids that are not hashes, so a match proves that the id was inherited
// and not computed.
TEST_F(ParseRaw, ThreadsFollowStoredAncestors) {
  db::Message parent;
  parent.id = "i:inbox:7:1";
  parent.thread_id = "tparent";
  parent.message_id_header = "<p@x>";
  ASSERT_TRUE(store->upsert(parent).ok());
  db::Message other;
  other.id = "i:inbox:7:2";
  other.thread_id = "tother";
  other.message_id_header = "<o@x>";
  ASSERT_TRUE(store->upsert(other).ok());

  // In-Reply-To is followed before References, and the doubled brackets must still match the
  // stored "<p@x>".
  auto reply = parse("Message-ID: <r@x>\r\nIn-Reply-To: <<p@x>>\r\nReferences: <o@x>\r\nSubject: Re\r\n\r\nx");
  EXPECT_EQ(reply.thread_id, "tparent");
  auto by_refs = parse("Message-ID: <r2@x>\r\nReferences: <none@x> <o@x> <gone@x>\r\n\r\nx");
  EXPECT_EQ(by_refs.thread_id, "tother");
  EXPECT_EQ(by_refs.references, "<none@x> <o@x> <gone@x>");
  // None of the references is stored, so the first one is hashed, not the message's own id.
  // Replies that share that first reference then meet in one thread even without its root.
  auto orphan = parse("Message-ID: <r3@x>\r\nReferences: <r1> <r2>\r\n\r\nx");
  EXPECT_EQ(orphan.thread_id, "t" + util::short_hash("<r1>"));
}

TEST_F(ParseRaw, AttachmentListAndInvitations) {
  auto related = parse_fixture("related_cid.eml");
  ASSERT_EQ(related.attachments.size(), 1u);
  EXPECT_EQ(related.attachments[0].attachment_id, "0");
  EXPECT_EQ(related.attachments[0].content_id, std::optional<std::string>("img1@example.lt"));
  EXPECT_EQ(related.attachments[0].size, 8);

  // The parser lists no attachment for this message; the entry is made from the calendar body. It
  // has no position in the list, so its id starts with "data:" instead of being a number.
  auto inline_cal = parse_fixture("inline_calendar.eml");
  ASSERT_EQ(inline_cal.attachments.size(), 1u);
  const auto& inv = inline_cal.attachments[0];
  EXPECT_EQ(inv.filename, "invite.ics");
  EXPECT_EQ(inv.mime_type, "text/calendar");
  EXPECT_EQ(inv.attachment_id.rfind("data:", 0), 0u);
  EXPECT_FALSE(inv.content_id);

  auto ics = parse_fixture("ics_attachment.eml");
  ASSERT_EQ(ics.attachments.size(), 1u);  // the .ICS file counts as the invitation
  EXPECT_EQ(ics.attachments[0].filename, "MEETING.ICS");
  EXPECT_EQ(ics.attachments[0].attachment_id, "0");

  auto names = parse_fixture("rfc2231_names.eml");
  ASSERT_EQ(names.attachments.size(), 2u);
  EXPECT_EQ(names.attachments[0].filename, "žinės ataskaita.pdf");
  EXPECT_EQ(names.attachments[1].filename, "Šiltas sąrašas.txt");

  auto sent = parse(fixture("subject_windows_1257.eml"), {}, 0, "sent");
  EXPECT_EQ(sent.subject, "Šiandien žiūrėsime ąžuolą");
  // No \Seen was given, yet mail in the sent role does not become UNREAD.
  EXPECT_EQ(sent.labels, "SENT");
}

// The bytes are found by parsing the raw message again, so the ids stored earlier must mean the
// same positions, counted from 0.
TEST_F(ParseRaw, AttachmentByPositionAgreesWithTheList) {
  const auto raw = fixture("attached_messages.eml");
  auto m = parse(raw);
  for (const auto& a : m.attachments) {
    auto bytes = attachment_at(raw, a.attachment_id);
    ASSERT_TRUE(bytes.ok()) << a.attachment_id;
    EXPECT_EQ(static_cast<int64_t>(bytes->size()), a.size) << a.attachment_id;
  }
  EXPECT_EQ(attachment_at(raw, "2").value_or(""), "%PDF-1.4\n");
  // Text that is not a plain non-negative number is a wrong id; "3" is well formed but past the
  // last of three attachments, which gives a different error.
  EXPECT_EQ(attachment_at(raw, "x").error(), "Neteisingas priedo ID");
  EXPECT_EQ(attachment_at(raw, "-1").error(), "Neteisingas priedo ID");
  EXPECT_EQ(attachment_at(raw, "3").error(), "Priedas nerastas");
}

// Names are trimmed, a blank name leaves the bare address, and an entry without an address is
// dropped along with its separator.
TEST(ImapAddrList, Forms) {
  EXPECT_EQ(addr_list({{"  Ona ", "ona@x.lt"}, {"", "b@x.lt"}, {"  ", "c@x.lt"}, {"Be adreso", ""}}),
            "Ona <ona@x.lt>, b@x.lt, c@x.lt");
  EXPECT_EQ(addr_list({}), "");
}

}  // namespace
