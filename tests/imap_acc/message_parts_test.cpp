/*
 * Checks what the MIME parser makes of whole raw messages: decoded headers, plain and HTML bodies,
 * the first calendar part and the attachment list. Most tests take a named sample message through
 * parse_fixture and compare the resulting fields, while unusual layouts are written out as strings
 * in a table that one loop runs through. Sizes and optionals are mostly checked with ASSERT before
 * an element is read, so a wrong count ends the test instead of indexing past the end. The last
 * test parses the same bytes in both attachment modes and compares the two results. The tests
 * share no variables, so their order does not matter.
 */
#include "imap_acc/message_parts.h"

#include <gtest/gtest.h>

#include "imap_acc/imap_test_util.h"
#include "mime/text_html.h"

using namespace imap_acc;
using imap_test::fixture;

namespace {
// Uses EXPECT because the fatal ASSERT macros need a function returning void. A failed parse
// therefore yields a default Parsed, and the calling test goes on to fail its own checks instead
// of dereferencing an empty optional.
imap_acc::message_parts::Parsed parse_fixture(const std::string& name) {
  auto raw = fixture(name);
  EXPECT_FALSE(raw.empty()) << name;
  auto p = imap_acc::message_parts::parse(raw);
  EXPECT_TRUE(p.has_value()) << name;
  return p.value_or(imap_acc::message_parts::Parsed{});
}
}  // namespace

TEST(ImapMime, AlternativeGivesBothBodiesAndNoAttachments) {
  auto p = parse_fixture("alternative.eml");
  EXPECT_EQ(p.subject, "Susitikimas");
  ASSERT_EQ(p.from.size(), 1u);
  EXPECT_EQ(p.from[0].name, "Rūta Petraitė");
  EXPECT_EQ(p.from[0].addr, "ruta@example.lt");
  ASSERT_EQ(p.to.size(), 1u);  // the empty group adds nothing
  EXPECT_EQ(p.to[0].addr, "jonas@example.lt");
  ASSERT_EQ(p.cc.size(), 1u);
  EXPECT_EQ(p.cc[0].name, "");
  EXPECT_TRUE(p.has_date);
  // The zone is applied: 21:04:05 +0200 is 19:04:05 UTC, which gives 1797275045 seconds. The date
  // field checked next keeps the header's own wording and zone.
  EXPECT_EQ(p.date_secs, 1797275045);
  EXPECT_NE(p.date.find("14 Dec 2026 21:04:05 +0200"), std::string::npos) << p.date;
  // The id comes without angle brackets here; the stored message in parse_raw_test.cpp carries it
  // with them.
  EXPECT_EQ(p.message_id, "alt-1@example.lt");
  // The runs of spaces must survive, since the parser hands over the body as written. Collapsing
  // them belongs to the snippet of the stored message.
  EXPECT_NE(p.text.find("Labas,   rytoj  susitinkame."), std::string::npos);
  EXPECT_NE(p.html.find("<b>susitinkame</b>"), std::string::npos);
  EXPECT_TRUE(p.attachments.empty());
  EXPECT_FALSE(p.first_calendar);
}

// The content id must equal what follows "cid:" in the HTML, without angle brackets, or the image
// could not be matched to the place that refers to it.
TEST(ImapMime, RelatedImageKeepsItsContentId) {
  auto p = parse_fixture("related_cid.eml");
  EXPECT_NE(p.text.find("See the picture."), std::string::npos);
  EXPECT_NE(p.html.find("cid:img1@example.lt"), std::string::npos);
  ASSERT_EQ(p.attachments.size(), 1u);
  EXPECT_EQ(p.attachments[0].filename, "logo.png");
  EXPECT_EQ(p.attachments[0].mime_type, "image/png");
  EXPECT_EQ(p.attachments[0].content_id, "img1@example.lt");
  EXPECT_EQ(p.attachments[0].data, std::string("\x89PNG\r\n\x1a\n", 8));
}

// A calendar part offered as one form of the body goes to first_calendar and leaves the attachment
// list empty. parse_raw turns it into an invitation entry later, so listing it here as well would
// show it twice.
TEST(ImapMime, CalendarInsideAlternativeIsABodyNotAnAttachment) {
  auto p = parse_fixture("inline_calendar.eml");
  EXPECT_TRUE(p.attachments.empty());
  ASSERT_TRUE(p.first_calendar);
  EXPECT_NE(p.first_calendar->find("METHOD:REQUEST"), std::string::npos);
  EXPECT_TRUE(p.html.empty());
}

// The declared type stays application/octet-stream even though the name ends in .ICS, and the name
// keeps its capitals. Anything that wants to recognise the file as a calendar has to look at the
// name without regard to case.
TEST(ImapMime, IcsAttachmentIsListedWithItsName) {
  auto p = parse_fixture("ics_attachment.eml");
  ASSERT_EQ(p.attachments.size(), 1u);
  EXPECT_EQ(p.attachments[0].filename, "MEETING.ICS");
  EXPECT_EQ(p.attachments[0].mime_type, "application/octet-stream");
  EXPECT_EQ(p.attachments[0].data, "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n");
  ASSERT_TRUE(p.first_calendar);  // the inline one comes first
}

// The index in this list is the id by which attachment_at later finds the bytes, so an attached
// message without a name must still take its place. Dropping entry 0 would make "2" point past the
// PDF.
TEST(ImapMime, AttachedMessagesKeepTheirPositions) {
  auto p = parse_fixture("attached_messages.eml");
  EXPECT_NE(p.text.find("Žr. priedus."), std::string::npos);
  ASSERT_EQ(p.attachments.size(), 3u);
  EXPECT_TRUE(p.attachments[0].is_message);
  EXPECT_EQ(p.attachments[0].filename, "");
  EXPECT_TRUE(p.attachments[1].is_message);
  EXPECT_EQ(p.attachments[1].filename, "persiustas.eml");
  EXPECT_EQ(p.attachments[1].mime_type, "message/rfc822");
  // An attached message is kept as its own raw source, headers included, and its text is not mixed
  // into the outer body.
  EXPECT_NE(p.attachments[1].data.find("Subject: Vidinis"), std::string::npos);
  EXPECT_FALSE(p.attachments[2].is_message);
  EXPECT_EQ(p.attachments[2].mime_type, "application/pdf");
  EXPECT_EQ(p.attachments[2].data, "%PDF-1.4\n");
}

TEST(ImapMime, BalticCharsetsInSubjectsAndBodies) {
  for (const char* name : {"subject_iso_8859_13.eml", "subject_windows_1257.eml"}) {
    auto p = parse_fixture(name);
    EXPECT_EQ(p.subject, "Šiandien žiūrėsime ąžuolą") << name;
    EXPECT_NE(p.text.find("Labas, čia tekstas ąčęėįšųūž."), std::string::npos) << name << ": " << p.text;
  }
  // at() throws when the sender list is empty, which the test framework reports as a failure,
  // where [] would read out of bounds.
  EXPECT_EQ(parse_fixture("subject_iso_8859_13.eml").from.at(0).name, "Jonąs");
}

// File names must come out as UTF-8 whatever way the header encoded them. The second file is
// text/plain and still has to be listed as an attachment, not taken for the message's body.
TEST(ImapMime, Rfc2231FileNames) {
  auto p = parse_fixture("rfc2231_names.eml");
  ASSERT_EQ(p.attachments.size(), 2u);
  EXPECT_EQ(p.attachments[0].filename, "žinės ataskaita.pdf");
  EXPECT_EQ(p.attachments[1].filename, "Šiltas sąrašas.txt");
  EXPECT_EQ(p.attachments[1].mime_type, "text/plain");
  EXPECT_NE(p.text.find("Du priedai."), std::string::npos);
}

// has_date and has_text tell an absent field from an empty one. The parser does not fill the plain
// text from the HTML; the stored message gets its text from a later step.
TEST(ImapMime, NoDateAndHtmlOnly) {
  auto p = parse_fixture("no_date.eml");
  EXPECT_FALSE(p.has_date);
  EXPECT_EQ(p.date, "");
  EXPECT_FALSE(p.has_text);
  EXPECT_NE(p.html.find("Tik&nbsp;HTML"), std::string::npos);
}

TEST(ImapMime, PlainMessagesAndTextToHtml) {
  auto p = imap_acc::message_parts::parse("Subject: x\r\n\r\nline <1>\r\nline 2\r\n");
  ASSERT_TRUE(p);
  EXPECT_TRUE(p->has_text);
  // The comparison is exact: the CRLF line ends stay, the last one included, and "<1>" is not
  // escaped. Escaping happens in text_to_html, which also turns line ends into br elements and
  // bare URLs into links.
  EXPECT_EQ(p->text, "line <1>\r\nline 2\r\n");
  auto html = mime::text_to_html("a < b\nhttps://example.lt");
  EXPECT_NE(html.find("a &lt; b<br"), std::string::npos) << html;
  EXPECT_NE(html.find("href=\"https://example.lt\""), std::string::npos) << html;
}

namespace {

// Odd real-world messages: none may come out empty or be dropped.
struct OddMessage {
  // Passed to SCOPED_TRACE, so that a failure inside the shared loop names its row.
  const char* what;
  std::string raw;
  // An empty string switches the text checks off for the row; it does not demand an empty body.
  std::string text_has;                     // in the plain body
  // Always compared, unlike the other two expectations: {} demands no attachments at all, while
  // {""} demands exactly one that has no name.
  std::vector<std::string> attachment_names;  // after every earlier attachment
  // Must not be longer than attachment_names, because the loop indexes the parsed attachments by
  // it after checking their count against the names alone.
  std::vector<std::string> attachment_types = {};  // when given, the attachments' types
};

// Nameless text parts beside the body get a made-up name with an ending from their type, so
// text/x-diff becomes "priedas.diff". Enriched text is expected twice, as readable text and as an
// attachment. In a multipart/digest a part without a Content-Type counts as message/rfc822, not
// text/plain, and a type that a member does state, such as message/global, must be kept.
std::vector<OddMessage> odd_messages() {
  return {
      {"no header block", "Tik tekstas, jokių antraščių.\r\nAntra eilutė\r\n", "Tik tekstas, jokių antraščių.", {}},
      {"inline diff and csv beside the text",
       "Subject: pataisa\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n"
       "--b\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nŽr. pataisą.\r\n"
       "--b\r\nContent-Type: text/x-diff\r\n\r\n--- a\r\n+++ b\r\n"
       "--b\r\nContent-Type: text/csv\r\nContent-Disposition: inline\r\n\r\na;b\r\n--b--\r\n",
       "Žr. pataisą.",
       {"priedas.diff", "priedas.csv"}},
      {"only enriched text",
       "Subject: e\r\nMIME-Version: 1.0\r\nContent-Type: text/enriched\r\n\r\n<bold>Svarbu</bold>\r\n",
       "<bold>Svarbu</bold>",
       {"priedas.enriched"}},
      {"top-level attached message",
       "Subject: persiųsta\r\nMIME-Version: 1.0\r\nContent-Type: message/rfc822\r\n\r\n"
       "Subject: Vidinis\r\n\r\nVidaus tekstas\r\n",
       "",
       {""}},
      {"digest",
       "Subject: santrauka\r\nMIME-Version: 1.0\r\nContent-Type: multipart/digest; boundary=d\r\n\r\n"
       "--d\r\n\r\nSubject: Pirmas\r\n\r\nPirmas tekstas\r\n"
       "--d\r\n\r\nSubject: Antras\r\n\r\nAntras tekstas\r\n--d--\r\n",
       "",
       {"", ""},
       {"message/rfc822", "message/rfc822"}},
      {"digest member of its own type beside a default one",
       "Subject: santrauka\r\nMIME-Version: 1.0\r\nContent-Type: multipart/digest; boundary=d\r\n\r\n"
       "--d\r\nContent-Type: message/global\r\n\r\nSubject: Pirmas\r\n\r\nPirmas tekstas\r\n"
       "--d\r\n\r\nSubject: Antras\r\n\r\nAntras tekstas\r\n--d--\r\n",
       "",
       {"", ""},
       {"message/global", "message/rfc822"}},
      {"a part whose text follows its headers with no blank line",
       "Date: 01 Jan 2001 00:01+0800\nFrom: a@b.lt\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=foo\n\n"
       "--foo\nContent-Type: text/plain\nbar\n--foo--\n",
       "bar",
       {}},
      {"the same in a nested part, after a sound one",
       "Subject: n\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=out\r\n\r\n"
       "--out\r\nContent-Type: multipart/alternative; boundary=\"in\"\r\n\r\n"
       "--in\r\nContent-Type: text/plain; charset=utf-8\r\nLabas, Ona\r\n--in--\r\n"
       "--out\r\nContent-Type: text/csv; name=a.csv\r\n\r\na;b\r\n--out--\r\n",
       "Labas, Ona",
       {"a.csv"},
       {"text/csv"}},
      {"ISO-2022-JP",
       "Subject: jp\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=ISO-2022-JP\r\n\r\n"
       "\x1b$B$3$s$K$A$O\x1b(B\r\n",
       "こんにちは",
       {}},
      {"UTF-16 without a byte order mark",
       "Subject: u16\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-16\r\n"
       "Content-Transfer-Encoding: base64\r\n\r\nAGEBFw==\r\n",
       "aė",
       {}},
  };
}

}  // namespace

TEST(ImapMime, OddMessagesKeepTheirContent) {
  for (const auto& c : odd_messages()) {
    SCOPED_TRACE(c.what);
    auto p = imap_acc::message_parts::parse(c.raw);
    ASSERT_TRUE(p);
    if (!c.text_has.empty()) {
      EXPECT_TRUE(p->has_text);
      EXPECT_NE(p->text.find(c.text_has), std::string::npos) << p->text;
      // Catches UTF-16 taken over byte by byte: there the letter "a" is stored with a zero byte
      // beside it.
      EXPECT_EQ(p->text.find('\0'), std::string::npos);
    }
    // Fatal, because both loops below index the parsed list by the expected one.
    ASSERT_EQ(p->attachments.size(), c.attachment_names.size());
    for (size_t i = 0; i < c.attachment_names.size(); ++i)
      EXPECT_EQ(p->attachments[i].filename, c.attachment_names[i]) << i;
    for (size_t i = 0; i < c.attachment_types.size(); ++i)
      EXPECT_EQ(p->attachments[i].mime_type, c.attachment_types[i]) << i;
    // Holds for every row, also those that give no expected text: something must be left to show
    // the reader.
    EXPECT_TRUE(p->has_text || p->has_html || !p->attachments.empty()) << "shows empty";
  }
}

// Expected values follow from 01 Jan 2001 00:00 UTC, which is 978307200. For 00:01+0800 add 60 and
// take off 28800, giving 978278460; for 00:01:07-0130 add 67 and 5400, giving 978312667. Missing
// seconds count as zero.
TEST(ImapMime, DatesWithAndWithoutSeconds) {
  struct Case {
    const char* date;
    std::int64_t secs;
  } cases[] = {
      {"01 Jan 2001 00:01 +0000", 978307260},
      {"Mon, 01 Jan 2001 00:01 +0200", 978300060},
      {"Mon, 01 Jan 2001 00:01:30 +0000", 978307290},
      // The zone right after the time.
      {"01 Jan 2001 00:01+0800", 978278460},
      {"Mon, 01 Jan 2001 00:01:07+0800", 978278467},
      {"Mon, 01 Jan 2001 00:01:07-0130", 978312667},
  };
  for (const auto& c : cases) {
    auto p = imap_acc::message_parts::parse(std::string("Subject: d\r\nDate: ") + c.date + "\r\n\r\nx\r\n");
    ASSERT_TRUE(p && p->has_date) << c.date;
    EXPECT_EQ(p->date_secs, c.secs) << c.date;
  }
}

// A fetch only counts the attachments' lengths: every field but the kept
// bytes must come out as when the contents are kept.
TEST(ImapMime, CountedAttachmentsMatchKeptOnes) {
  for (const char* name : {"related_cid.eml", "ics_attachment.eml", "attached_messages.eml", "rfc2231_names.eml",
                           "inline_calendar.eml", "alternative.eml"}) {
    auto raw = fixture(name);
    auto kept = imap_acc::message_parts::parse(raw, imap_acc::message_parts::AttachmentData::kept);
    auto counted = imap_acc::message_parts::parse(raw, imap_acc::message_parts::AttachmentData::counted);
    ASSERT_TRUE(kept && counted) << name;
    EXPECT_EQ(counted->text, kept->text) << name;
    EXPECT_EQ(counted->html, kept->html) << name;
    EXPECT_EQ(counted->first_calendar, kept->first_calendar) << name;
    ASSERT_EQ(counted->attachments.size(), kept->attachments.size()) << name;
    for (size_t i = 0; i < kept->attachments.size(); ++i) {
      const auto& k = kept->attachments[i];
      const auto& c = counted->attachments[i];
      // Ties size to the real byte count in the kept mode first, so that the next comparison
      // proves the counted size right and not merely equal.
      EXPECT_EQ(k.size, static_cast<std::int64_t>(k.data.size())) << name << " #" << i;
      EXPECT_EQ(c.size, k.size) << name << " #" << i;
      EXPECT_TRUE(c.data.empty()) << name << " #" << i;
      // Compares the remaining fields in one go; data is left out because it must differ between
      // the modes.
      EXPECT_EQ(std::tie(c.filename, c.mime_type, c.content_id, c.is_message),
                std::tie(k.filename, k.mime_type, k.content_id, k.is_message))
          << name << " #" << i;
    }
  }
}
