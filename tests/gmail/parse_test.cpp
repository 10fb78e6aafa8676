/*
 * Checks how the JSON of a Gmail message becomes a db::Message: bodies, headers, dates,
 * attachments and calendar invites. Whole messages come from fixture files, while small ones are
 * built in place from encoded parts and passed to the parser or straight to the body decoder. A
 * recurring rule is that missing or mistyped fields give empty or zero values instead of an error.
 * The later tests take the body decoder, the header lookup and the invite helpers on their own,
 * where a refused body is an empty optional.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "mime/base64.h"
#include "mime/invites.h"
#include "gmail/parse.h"
#include "mime/attachment_types.h"
#include "support/source_dir.h"

namespace {

using nlohmann::json;

// A fixture that cannot be opened leaves the stream empty, and json::parse then throws, so the
// test fails here and not on a puzzling empty message.
json fixture(const std::string& name) {
  std::ifstream in(testing_support::source_dir() / "tests/fixtures/gmail" / name);
  std::stringstream s;
  s << in.rdbuf();
  return json::parse(s.str());
}

// The bytes go in as unpadded base64url, the form Gmail uses for body data, so they may be in any
// charset. The empty filename marks an inline part. Without a content_type the part has no headers
// at all, which is how the cases with no charset are made.
json text_part(const std::string& type, const std::string& bytes, const std::string& content_type = "") {
  json part = {{"mimeType", type}, {"filename", ""}, {"body", {{"data", mime::b64url_encode_nopad(bytes)}}}};
  if (!content_type.empty()) part["headers"] = json::array({{{"name", "Content-Type"}, {"value", content_type}}});
  return part;
}

TEST(ParseMessage, AlternativeKeepsBothBodiesAndRawHeaders) {
  db::Message m = gmail::parse_message(fixture("alternative.json"));
  EXPECT_EQ(m.id, "18c1a");
  EXPECT_EQ(m.thread_id, "18c10");
  EXPECT_EQ(m.labels, "INBOX,UNREAD,IMPORTANT");
  EXPECT_TRUE(m.is_unread);
  EXPECT_EQ(m.body_text, "Sveiki,\r\n  susitinkame 10 val. \r\n");  // unchanged, not trimmed
  EXPECT_EQ(m.body_html, "<div>Sveiki,</div><div>susitinkame <b>10 val.</b></div>");
  // The encoded word is kept as it was sent, so whoever shows from_addr has to decode it.
  EXPECT_EQ(m.from_addr, "=?UTF-8?B?Sm9uYXM=?= <jonas@pastas.lt>");
  EXPECT_EQ(m.subject, " Susitikimas rytoj ");  // the first of two, as it stands
  EXPECT_EQ(m.message_id_header, "<m1@pastas.lt>");
  EXPECT_EQ(m.references, "<m0@pastas.lt>");
  EXPECT_EQ(m.date, "Tue, 14 Nov 2023 22:13:20 +0200");
  EXPECT_EQ(m.cc, "");  // not a string
  // Gmail escapes snippets as HTML; the stored one is plain text.
  EXPECT_EQ(m.snippet, "Labas, \"Jonai\" & kt. 'ok'");
  // This is 22:13:20.123 UTC, while the Date header above names 20:13:20 UTC. The two hours
  // between them show that the value is not taken from the header.
  EXPECT_EQ(m.internal_date, 1700000000123);
  EXPECT_TRUE(m.attachments.empty());
  EXPECT_FALSE(m.summary.has_value());
  EXPECT_FALSE(m.category.has_value());
}

TEST(ParseMessage, RelatedImagesAndFiles) {
  db::Message m = gmail::parse_message(fixture("related_cid.json"));
  EXPECT_FALSE(m.is_unread);
  EXPECT_EQ(m.internal_date, 0);  // "17e11"
  EXPECT_EQ(m.body_text, "Žiūrėk:");
  ASSERT_EQ(m.attachments.size(), 3u);
  // The content id stands without the angle brackets of a Content-ID header, which is also how a
  // cid: link in the HTML names it.
  EXPECT_EQ(m.attachments[0], (db::Attachment{"ANGjdJ_png", "priedas.png", "image/png", 2048, "img1@x"}));
  // A size beyond the signed range reads as 0.
  EXPECT_EQ(m.attachments[1], (db::Attachment{"ANGjdJ_pdf", "sąskaita.pdf", "application/pdf", 0, std::nullopt}));
  EXPECT_EQ(m.attachments[2].filename, "priedas.pdf");
}

TEST(ParseMessage, InlineCalendarWinsOverAttachedIcs) {
  db::Message m = gmail::parse_message(fixture("invite.json"));
  // An empty text/plain counts as found: later plain parts and the HTML do not replace it.
  EXPECT_EQ(m.body_text, "");
  EXPECT_EQ(m.body_html, "<p>HTML</p>");
  ASSERT_EQ(m.attachments.size(), 1u);
  const auto& inv = m.attachments[0];
  EXPECT_EQ(inv.filename, "invite.ics");
  EXPECT_EQ(inv.mime_type, "text/calendar");
  // The id holds the calendar's bytes themselves, in standard base64 after "data:", so reading the
  // invite needs no further attachment request.
  EXPECT_EQ(inv.attachment_id,
            "data:" + mime::b64_encode("BEGIN:VCALENDAR\r\nMETHOD:REQUEST\r\nEND:VCALENDAR\r\n"));
  EXPECT_FALSE(inv.content_id.has_value());
}

TEST(ParseMessage, EmptyAndMistypedInputs) {
  // The last input has each field present with the wrong type: a number for the payload, a string
  // for the label list, a number for the id. Each must read as absent, without an exception.
  for (const char* text : {"null", "[]", "{}", R"({"payload": 5, "labelIds": "INBOX", "id": 3})"}) {
    db::Message m = gmail::parse_message(json::parse(text));
    EXPECT_EQ(m.id, "") << text;
    EXPECT_EQ(m.labels, "") << text;
    EXPECT_EQ(m.body_text, "") << text;
    EXPECT_TRUE(m.attachments.empty()) << text;
  }
  json html_only = {{"payload", text_part("text/html", "<p>A</p><p>B &amp; C</p>")}};
  // With no plain part the text is made from the HTML: each paragraph gets its own line and
  // entities are decoded.
  EXPECT_EQ(gmail::parse_message(html_only).body_text, "A\nB & C");
}

// Only a string that is a whole signed 64-bit number counts. "17e11" gives 0 and not 17, a leading
// space is refused, and a JSON number gives 0 as well. INT64_MAX passes, but one more gives 0
// instead of being clamped.
TEST(ParseMessage, InternalDateForms) {
  struct Case {
    json value;
    int64_t millis;
  } cases[] = {
      {"+1700000000000", 1700000000000}, {"-5", -5}, {"17e11", 0}, {"", 0}, {"+", 0}, {" 1", 0},
      {1700000000000, 0}, {"9223372036854775807", INT64_MAX}, {"9223372036854775808", 0},
      {"-9223372036854775808", INT64_MIN},
  };
  for (const auto& c : cases)
    EXPECT_EQ(gmail::parse_message(json{{"internalDate", c.value}}).internal_date, c.millis) << c.value;
}

TEST(ParseMessage, FirstPlainTextInDepthFirstOrderWins) {
  json nested = {{"mimeType", "multipart/mixed"},
                 {"parts",
                  {{{"mimeType", "multipart/alternative"}, {"parts", {text_part("text/plain", "pirmas")}}},
                   text_part("text/plain", "antras, ilgesnis tekstas")}}};
  // A body that only has an attachment id is unset, so a later part still supplies it.
  json by_id = {{"mimeType", "multipart/alternative"},
                {"parts",
                 {{{"mimeType", "text/plain"}, {"body", {{"attachmentId", "X"}}}}, text_part("text/plain", "vėlesnis")}}};
  // The nested part is reached before its longer sibling, so position in the tree decides and
  // length does not.
  EXPECT_EQ(gmail::parse_message(json{{"payload", nested}}).body_text, "pirmas");
  db::Message m = gmail::parse_message(json{{"payload", by_id}});
  EXPECT_EQ(m.body_text, "vėlesnis");
  EXPECT_TRUE(m.attachments.empty());
}

TEST(ParseMessage, OtherInlineTextsAndUnnamedMessagesAreNeverHidden) {
  // Taking a vector makes "parts" a JSON array at any length, even for a single part.
  auto mixed = [](std::vector<json> parts) {
    return json{{"payload", {{"mimeType", "multipart/mixed"}, {"filename", ""}, {"parts", parts}}}};
  };
  // This part carries no data, only an attachment id, and must still be listed as a file.
  json by_id = {{"mimeType", "text/csv"}, {"filename", ""}, {"body", {{"attachmentId", "ATT"}, {"size", 4}}}};
  // The inner text "vidinis" is there to be ignored: it must show up neither as body text nor as a
  // file of its own.
  json message = {{"mimeType", "message/rfc822"}, {"filename", ""}, {"body", {{"attachmentId", "MSG"}, {"size", 9}}},
                  {"parts", {text_part("text/plain", "vidinis")}}};
  struct Case {
    const char* what;
    json msg;
    std::string text;
    std::vector<std::string> names;
  } cases[] = {
      {"diff and csv beside the text",
       mixed({text_part("text/plain", "Žr. pataisą."), text_part("text/x-diff", "--- a\n+++ b\n"), by_id}),
       "Žr. pataisą.",
       {"priedas.diff", "priedas.csv"}},
      {"only enriched text", json{{"payload", text_part("text/enriched", "<bold>Svarbu</bold>")}},
       "<bold>Svarbu</bold>",
       {"priedas.enriched"}},
      {"an unnamed attached message", mixed({text_part("text/plain", "Persiunčiu."), message}), "Persiunčiu.",
       {"laiskas.eml"}},
      // an attached message is one file: its own text is not this message's body
      {"a top-level attached message", json{{"payload", message}}, "", {"laiskas.eml"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    db::Message m = gmail::parse_message(c.msg);
    EXPECT_EQ(m.body_text, c.text);
    std::vector<std::string> names;
    for (const auto& a : m.attachments) names.push_back(a.filename);
    EXPECT_EQ(names, c.names);
  }
  // An inline part's id carries its own bytes.
  db::Message m = gmail::parse_message(mixed({text_part("text/x-diff", "+x")}));
  ASSERT_EQ(m.attachments.size(), 1u);
  EXPECT_EQ(m.attachments[0].attachment_id, mime::inline_attachment_id("+x"));
  // With no text/plain or HTML beside it, the diff serves as the body too, while staying in the
  // attachment list.
  EXPECT_EQ(m.body_text, "+x");
}

// Bytes that are valid UTF-8 are kept whatever the label says, except for labels such as UTF-7,
// whose encoded text is itself plain ASCII: "+AQU-" must become "ą". Otherwise a byte order mark
// beats the label, then a known label applies, then windows-1257, where 0xFE 0xE0 gives "žą".
TEST(DecodeBody, CharsetsAndByteOrderMarks) {
  // Inputs with zero bytes need an explicit length, since a C string would end at the first zero.
  // Literals are split after some hex escapes because a following "a" or "b" would be read as
  // another hex digit.
  struct Case {
    std::string bytes, content_type, text;
  } cases[] = {
      {"\xc5\xbe\xc4\x85sis", "text/plain; charset=iso-8859-1", "žąsis"},   // valid UTF-8 stays UTF-8
      {"\xfe\xe0sis", "text/plain", "žąsis"},                                // no charset: windows-1257
      {"\xfe\xe0sis", "text/plain; charset=x-unknown", "žąsis"},             // unknown label: windows-1257
      {"\xfe\xe0sis", "text/plain; format=flowed; CHARSET=\"windows-1257\"", "žąsis"},
      {"caf\xe9", "text/plain; CHARSET=\"windows-1252\"", "café"},
      {"caf\xe9", "text/plain;charset=' latin1 '", "café"},
      {"a\xff" "b", "text/plain; charset=utf-8", "a\xef\xbf\xbd" "b"},
      {std::string("\xff\xfe" "a\0\x17\x01", 6), "text/plain; charset=windows-1257", "aė"},
      {std::string("\xfe\xff\0a\x01\x17", 6), "text/plain", "aė"},
      {"\xef\xbb\xbfok", "text/plain; charset=latin1", "\xef\xbb\xbfok"},  // valid UTF-8 keeps its mark
      {"\xef\xbb\xbf" "a\xff", "text/plain; charset=latin1", "a\xef\xbf\xbd"},
      {"\xa4\xa1", "text/plain; charset=big5", "丑"},
      {"\x82\xa0", "text/plain; charset=shift_jis", "あ"},
      {"\xd7\xc1", "text/plain; charset=koi8-r", "ва"},
      {"\x81", "text/plain; charset=iso-2022-kr", "\xef\xbf\xbd"},
      // Where the standard's single-byte tables differ from ICU's, or ICU has none.
      {"\xba\xfe", "text/plain; charset=iso-8859-16", "șț"},
      {"\xae\xbe", "text/plain; charset=koi8-u", "ўЎ"},
      {"\xa1\xdb", "text/plain; charset=tis-620", "ก\xef\xbf\xbd"},
      {"\xaa\xe1", "text/plain; charset=windows-1253", "\xef\xbf\xbdα"},
      {"\xca\xe0", "text/plain; charset=windows-1255", "\u05baא"},
      {"\x81\xe0", "text/plain", "\u0081ą"},  // windows-1257 keeps its C1 positions
      // Labels whose bytes are mostly valid UTF-8 are decoded by the label.
      {"\x1b$B$3$s$K$A$O\x1b(B", "text/plain; charset=ISO-2022-JP", "こんにちは"},
      {"\x1b$)C\x0e\x30\x21\x0f", "text/plain; charset=iso-2022-kr", "가"},
      {"+AQU-", "text/plain; charset=utf-7", "ą"},
      {std::string("\0a\x01\x17", 4), "text/plain; charset=utf-16", "aė"},  // no mark: big-endian
      {std::string("\xff\xfe" "a\0\x17\x01", 6), "text/plain; charset=utf-16", "aė"},
      {"~{VPND~}", "text/plain; charset=HZ-GB-2312", "中文"},
      {std::string("\0a\x01\x17", 4), "text/plain; charset=UTF-16BE", "aė"},
      {std::string("\xfe\xff\0a", 4), "text/plain; charset=utf-16", "a"},
      {std::string("a\0\0\0\x05\x01\0\0", 8), "text/plain; charset=utf-32le", "aą"},
      {std::string("\0\0\xfe\xff\0\0\0a", 8), "text/plain; charset=utf-32", "a"},
  };
  for (const auto& c : cases) {
    auto out = gmail::decode_body(text_part("text/plain", c.bytes, c.content_type));
    // Bytes that the charset cannot map become U+FFFD within the text; they do not make the result
    // empty.
    ASSERT_TRUE(out.has_value()) << c.content_type;
    EXPECT_EQ(*out, c.text) << c.content_type;
  }
}

TEST(ParseMessage, DeeplyNestedPartsAreCutOffNotOverflowingTheStack) {
  // The nesting is written as text by plain loops, and only the leaf goes through dump(), so the
  // helper does not recurse with the depth.
  auto nest = [](int depth, const std::string& leaf_text) {
    std::string s;
    for (int i = 0; i < depth; ++i) s += R"({"mimeType":"multipart/mixed","parts":[)";
    s += text_part("text/plain", leaf_text).dump();
    for (int i = 0; i < depth; ++i) s += "]}";
    return json{{"payload", json::parse(s)}};
  };
  EXPECT_EQ(gmail::parse_message(nest(20, "gilus")).body_text, "gilus");
  // Text below the depth limit is dropped without an error and the body stays empty. The tests fix
  // only that 20 levels still pass, not where the limit lies.
  EXPECT_EQ(gmail::parse_message(nest(100000, "per gilus")).body_text, "");
}

TEST(DecodeBody, PaddingAndAlphabet) {
  auto with_data = [](const std::string& data) {
    return gmail::decode_body(json{{"mimeType", "text/plain"}, {"body", {{"data", data}}}});
  };
  // Six characters carry 36 bits: four bytes and four spare bits. Padding may be left out or
  // complete, which here means two signs, so a single one is refused.
  EXPECT_EQ(with_data("0JTQsA").value(), "Да");
  EXPECT_EQ(with_data("0JTQsA==").value(), "Да");
  EXPECT_FALSE(with_data("0JTQsA=").has_value());
  // The length of four is valid, so the refusal comes from "+" and "/", which base64url replaces
  // with "-" and "_".
  EXPECT_FALSE(with_data("a+b/").has_value());
  EXPECT_FALSE(with_data("0JTQsB").has_value());  // non-zero trailing bits
  EXPECT_FALSE(gmail::decode_body(json{{"body", {{"data", 5}}}}).has_value());
}

TEST(Header, CaseInsensitiveFirstMatch) {
  json headers = json::parse(R"([{"name":"message-id","value":"<a>"},{"name":"Message-ID","value":"<b>"},
                                 {"name":"X","value":1},{"value":"no name"}])");
  // The first entry wins although the second matches the case exactly.
  EXPECT_EQ(gmail::header(headers, "Message-ID"), "<a>");
  // The name matches but its value is a number, which reads as empty. The entry without a name is
  // passed over.
  EXPECT_EQ(gmail::header(headers, "x"), "");
  EXPECT_EQ(gmail::header(headers, "Missing"), "");
  EXPECT_EQ(gmail::header(json::object(), "X"), "");
}

TEST(Invites, RecognisedAndDeduplicated) {
  using A = db::Attachment;
  // A name ending in .ics is enough whatever the type, and either calendar type is enough whatever
  // the name; case does not matter.
  EXPECT_TRUE(mime::is_invite(A{"1", "KVIETIMAS.ICS", "application/octet-stream", 0, {}}));
  EXPECT_TRUE(mime::is_invite(A{"1", "", "Text/Calendar", 0, {}}));
  EXPECT_TRUE(mime::is_invite(A{"1", "x", "APPLICATION/ICS", 0, {}}));
  EXPECT_FALSE(mime::is_invite(A{"1", "ics.txt", "text/plain", 0, {}}));

  std::vector<A> list = {{"a", "a.pdf", "application/pdf", 0, {}},
                         {"b", "first.ics", "application/ics", 0, {}},
                         {"c", "x", "TEXT/CALENDAR", 0, {}},
                         {"d", "d.png", "image/png", 0, {}},
                         {"e", "invite.ics", "text/calendar", 0, {}}};
  mime::dedupe_invites(list);
  std::vector<std::string> ids;
  for (const auto& a : list) ids.push_back(a.attachment_id);
  // One invite stays: "c", the first typed text/calendar, is preferred to the earlier
  // application/ics, and "e" goes as a repeat. The files that are not invites keep their places.
  EXPECT_EQ(ids, (std::vector<std::string>{"a", "c", "d"}));

  // With no text/calendar entry to prefer, the first invite stays. "2.ICS" counts as one by its
  // name alone, so it is the one dropped.
  std::vector<A> no_calendar = {{"b", "1.ics", "application/ics", 0, {}}, {"c", "2.ICS", "x/y", 0, {}}};
  mime::dedupe_invites(no_calendar);
  ASSERT_EQ(no_calendar.size(), 1u);
  EXPECT_EQ(no_calendar[0].attachment_id, "b");
}

}  // namespace
