/*
 * Checks the answer to an invitation at three levels: the calendar text, the folding of its lines
 * and the finished MIME message. Most tests build an invitation with invite(), pass it to
 * reply_mime and take the result apart with cut(), which checks the boundary structure on the way
 * and decodes both parts. The helpers cut strictly at CRLF, so a second reading through a MIME
 * parser covers what a mail program would see.
 */
#include <gtest/gtest.h>

#include <regex>

#include "calendar/reply.h"
#include "mime/base64.h"
#include "mime/gmime_tree.h"

namespace {

using calendar::Invite;

// The summary is set after parsing, so tests can pass raw commas, backslashes and line breaks that
// iCalendar text would need escaped.
Invite invite(std::string summary = "Planavimas") {
  auto inv = calendar::parse(
      "BEGIN:VCALENDAR\r\nMETHOD:REQUEST\r\nBEGIN:VEVENT\r\nUID:u-7\r\nSEQUENCE:0\r\n"
      "DTSTART;TZID=Europe/Vilnius:20250310T090000\r\nDTEND;TZID=Europe/Vilnius:20250310T100000\r\n"
      "ORGANIZER;CN=Jonas:mailto:jonas@example.com\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
  inv->summary = std::move(summary);
  return *inv;
}

// The message cut into its header lines and its two decoded parts.
struct Reply {
  // In message order; tests rely on To standing first when no extra headers are given.
  std::vector<std::string> headers;
  std::string boundary;
  std::string plain;
  std::string ics;
  std::vector<std::string> ics_b64_lines;
  // Kept undecoded so that line lengths can be checked.
  std::vector<std::string> plain_b64_lines;
};

// Keeps empty pieces, so a trailing separator yields a last empty string and an empty input yields
// one empty piece. The separator must not be empty: find would match at the same place without
// end.
std::vector<std::string> split(const std::string& s, const std::string& sep) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t at; (at = s.find(sep, start)) != std::string::npos; start = at + sep.size()) out.push_back(s.substr(start, at - start));
  out.push_back(s.substr(start));
  return out;
}

// The base64 lines of a part; the line end of the last one stands before
// the delimiter's own.
std::vector<std::string> b64_lines(const std::string& part) {
  std::string content = part.substr(part.find("\r\n\r\n") + 4);
  if (content.size() >= 2 && content.compare(content.size() - 2, 2, "\r\n") == 0) content.resize(content.size() - 2);
  return split(content, "\r\n");
}

// Bad input becomes a marker text, so the comparison that follows fails and shows why.
std::string decode(const std::vector<std::string>& lines) {
  std::string joined;
  for (const auto& l : lines) joined += l;
  return mime::b64_decode_padded(joined).value_or("<bad base64>");
}

// The checks here are EXPECT because ASSERT returns without a value and cannot stand in a function
// that returns one.
Reply cut(const std::string& msg) {
  Reply r;
  size_t head_end = msg.find("\r\n\r\n");
  r.headers = split(msg.substr(0, head_end), "\r\n");
  std::smatch m;
  // A named string, since m holds iterators into it and must not outlive it.
  std::string head = msg.substr(0, head_end);
  EXPECT_TRUE(std::regex_search(head, m, std::regex("boundary=\"(=_selvas_cal_[0-9a-f]{16})\"")));
  r.boundary = m[1];
  // The text after the headers opens with a delimiter that has no CRLF before it, so it stays at
  // the head of parts[0]. The second delimiter starts parts[1], and the closing one leaves only
  // "--\r\n" in parts[2].
  auto parts = split(msg.substr(head_end + 4), "\r\n--" + r.boundary);
  EXPECT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[0].substr(0, r.boundary.size() + 4), "--" + r.boundary + "\r\n");
  EXPECT_EQ(parts[2], "--\r\n");
  // b64_lines skips to the first blank line, so the delimiter still in front of this part does no
  // harm.
  r.plain_b64_lines = b64_lines(parts[0]);
  r.ics_b64_lines = b64_lines(parts[1]);
  r.plain = decode(r.plain_b64_lines);
  r.ics = decode(r.ics_b64_lines);
  return r;
}

std::string unfold(const std::string& ics) { return std::regex_replace(ics, std::regex("\r\n "), ""); }

std::string header(const Reply& r, const std::string& name) {
  for (const auto& h : r.headers)
    if (h.rfind(name + ": ", 0) == 0) return h.substr(name.size() + 2);
  return "<none>";
}

TEST(Reply, WordsAndHeaders) {
  // The name is trimmed for the plain text but kept as given in CN; a blank one is replaced by the
  // address and drops CN. Double quotes are left out of CN, which is itself quoted. A line break
  // in the summary turns into a space in the subject but stays in the plain text.
  struct Case {
    const char* response;
    const char* name;
    std::string summary;
    const char* subject;
    const char* plain;
    const char* attendee;
  } cases[] = {
      {"accepted", "Ona", "Planavimas", "Priimta: Planavimas", "Ona priėmė kvietimą: Planavimas",
       "ATTENDEE;PARTSTAT=ACCEPTED;CN=\"Ona\":mailto:ona@x.lt"},
      {"tentative", " Ona ", "Planavimas", "=?UTF-8?B?R2FsYsWrdDogUGxhbmF2aW1hcw==?=",
       "Ona galbūt dalyvaus: Planavimas", "ATTENDEE;PARTSTAT=TENTATIVE;CN=\" Ona \":mailto:ona@x.lt"},
      {"declined", "", "Ketvirčio", "=?UTF-8?B?QXRtZXN0YTogS2V0dmlyxI1pbw==?=", "ona@x.lt atmetė kvietimą: Ketvirčio",
       "ATTENDEE;PARTSTAT=DECLINED:mailto:ona@x.lt"},
      {"declined", "  ", "", "Atmesta: ", "ona@x.lt atmetė kvietimą: ", "ATTENDEE;PARTSTAT=DECLINED:mailto:ona@x.lt"},
      {"accepted", "Ona \"O\" Onaitė", "a, b; c\\d\ne", "Priimta: a, b; c\\d e", "Ona \"O\" Onaitė priėmė kvietimą: a, b; c\\d\ne",
       "ATTENDEE;PARTSTAT=ACCEPTED;CN=\"Ona O Onaitė\":mailto:ona@x.lt"},
  };
  for (const auto& c : cases) {
    std::string msg = calendar::reply_mime(invite(c.summary), "ona@x.lt", c.name, c.response, {});
    Reply r = cut(msg);
    EXPECT_EQ(r.headers.front(), "To: \"Jonas\" <jonas@example.com>");
    EXPECT_EQ(header(r, "Subject"), c.subject) << c.response;
    EXPECT_EQ(r.plain, c.plain);
    std::string ics = unfold(r.ics);
    // The CRLF on both sides makes this a match of the whole line, so an unwanted CN would fail
    // it.
    EXPECT_NE(ics.find("\r\n" + std::string(c.attendee) + "\r\n"), std::string::npos) << ics;
  }

  Reply r = cut(calendar::reply_mime(invite("a, b; c\\d\ne"), "ona@x.lt", "", "accepted", {}));
  // In the calendar text the comma, semicolon and backslash each gain a backslash, and the line
  // break becomes a backslash and n. An empty summary gives no SUMMARY line at all.
  EXPECT_NE(r.ics.find("\r\nSUMMARY:a\\, b\\; c\\\\d\\ne\r\n"), std::string::npos) << r.ics;
  EXPECT_EQ(cut(calendar::reply_mime(invite(""), "ona@x.lt", "", "accepted", {})).ics.find("SUMMARY"), std::string::npos);
}

TEST(Reply, CalendarText) {
  Invite inv = invite();
  inv.timezones = {"BEGIN:VTIMEZONE\r\nTZID:A\r\nEND:VTIMEZONE", "BEGIN:VTIMEZONE\r\nTZID:B\r\nEND:VTIMEZONE"};
  std::string ics = calendar::reply_ics(inv, "ona@x.lt", "Ona", "accepted");
  // A pattern rather than fixed text because DTSTAMP changes with the clock. The time zone blocks
  // are stored without a final CRLF, and each must gain exactly one.
  std::regex expected(
      "BEGIN:VCALENDAR\r\nPRODID:-//Tarnbell//LT\r\nVERSION:2.0\r\nMETHOD:REPLY\r\n"
      "BEGIN:VTIMEZONE\r\nTZID:A\r\nEND:VTIMEZONE\r\nBEGIN:VTIMEZONE\r\nTZID:B\r\nEND:VTIMEZONE\r\n"
      "BEGIN:VEVENT\r\nUID:u-7\r\nDTSTAMP:\\d{8}T\\d{6}Z\r\nSEQUENCE:0\r\n"
      "DTSTART;TZID=Europe/Vilnius:20250310T090000\r\nDTEND;TZID=Europe/Vilnius:20250310T100000\r\n"
      "ORGANIZER;CN=Jonas:mailto:jonas@example.com\r\nSUMMARY:Planavimas\r\n"
      "ATTENDEE;PARTSTAT=ACCEPTED;CN=\"Ona\":mailto:ona@x.lt\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
  EXPECT_TRUE(std::regex_match(ics, expected)) << ics;
  // The sequence is repeated as it came, even when negative.
  inv.sequence = -2;
  EXPECT_NE(calendar::reply_ics(inv, "ona@x.lt", "", "declined").find("\r\nSEQUENCE:-2\r\n"), std::string::npos);
}

// A physical line holds at most 74 octets, counting the space that opens a continuation. With 72
// letters one "ė" still fits, 72 + 2 = 74, and a second one moves down; a three-octet sign after
// 73 would reach 76 and moves whole.
TEST(Reply, FoldingCountsOctets) {
  struct Case {
    std::string line;
    std::vector<std::string> physical;
  } cases[] = {
      {std::string(74, 'a'), {std::string(74, 'a')}},
      {std::string(75, 'a'), {std::string(74, 'a'), " a"}},
      // "ė" is two octets: at 73 + 2 it would reach 75, so it moves down whole.
      {std::string(73, 'a') + "ė", {std::string(73, 'a'), " ė"}},
      {std::string(72, 'a') + "ė", {std::string(72, 'a') + "ė"}},
      {std::string(72, 'a') + "ėė", {std::string(72, 'a') + "ė", " ė"}},
      {std::string(73, 'a') + "\xe2\x82\xac", {std::string(73, 'a'), " \xe2\x82\xac"}},
      {"", {""}},
  };
  for (const auto& c : cases) EXPECT_EQ(split(calendar::fold(c.line), "\r\n"), c.physical) << c.line;

  // A long ORGANIZER line from the invitation, full of two-octet letters.
  Invite inv = invite();
  std::string cn;
  for (int i = 0; i < 60; ++i) cn += "ė";
  // 158 octets in all. The 13 before the name put the limit inside a letter: 13 + 30 * 2 = 73, and
  // one more would make 75.
  inv.time_lines = {"ORGANIZER;CN=" + cn + ":mailto:jonas@example.com"};
  std::string ics = calendar::reply_ics(inv, "ona@x.lt", "", "accepted");
  for (const auto& l : split(ics, "\r\n")) {
    EXPECT_LE(l.size(), 74u);
    // A line ending in 110xxxxx would hold the first octet of a letter without its second. The
    // next check looks just past the folding space for a stray second octet, 10xxxxxx.
    ASSERT_FALSE(!l.empty() && (static_cast<unsigned char>(l[l.size() - 1]) & 0xE0) == 0xC0) << "split letter";
    ASSERT_FALSE(l.size() > 1 && (static_cast<unsigned char>(l[1]) & 0xC0) == 0x80) << "split letter";
  }
  EXPECT_NE(unfold(ics).find("\r\n" + inv.time_lines[0] + "\r\n"), std::string::npos);
}

TEST(Reply, Recipient) {
  // CR and LF each become a space, hence the two spaces before Bcc. The address ends at the first
  // comma or semicolon, so the reply has a single recipient.
  struct Case {
    const char* name;
    const char* organizer;
    const char* to;
  } cases[] = {
      {"", "jonas@example.com", "jonas@example.com"},
      {"Jonas \"J\" Jonaitis", "jonas@example.com", "\"Jonas J Jonaitis\" <jonas@example.com>"},
      {"Rūta \"R\"", "ruta@example.lt", "=?UTF-8?B?UsWrdGEgIlIi?= <ruta@example.lt>"},
      {"Jonas\r\nBcc: spy@evil.example", "jonas@example.com", "\"Jonas  Bcc: spy@evil.example\" <jonas@example.com>"},
      {"", "jonas@example.com, spy@evil.example", "jonas@example.com"},
      {"Jonas", "jonas@example.com;spy@evil.example", "\"Jonas\" <jonas@example.com>"},
  };
  for (const auto& c : cases) {
    Invite inv = invite();
    inv.organizer_name = c.name;
    inv.organizer = c.organizer;
    EXPECT_EQ(cut(calendar::reply_mime(inv, "ona@x.lt", "", "accepted", {})).headers.front(), std::string("To: ") + c.to);
  }
}

TEST(Reply, HostileSummaryAddsNoHeader) {
  // As a parsed SUMMARY:Planas\nBcc: x@y arrives after unescaping.
  for (std::string summary : {"Planas\nBcc: x@y", "Planas\r\nBcc: x@y", "Planas\x0b\x7f\tBcc: x@y"}) {
    std::string msg = calendar::reply_mime(invite(summary), "ona@x.lt", "", "accepted", {"From: ona@x.lt"});
    Reply r = cut(msg);
    ASSERT_EQ(r.headers.size(), 5u) << msg;
    EXPECT_EQ(r.headers[0], "From: ona@x.lt");
    EXPECT_EQ(r.headers[2].substr(0, 23), "Subject: Priimta: Plana");
    for (const auto& h : r.headers)
      for (char ch : h) EXPECT_FALSE(static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f) << h;
    EXPECT_EQ(msg.find("\nBcc"), std::string::npos);
    gmime_tree::Parsed parsed;
    // cut() would not see a header set off by a bare LF, so the parser's view is checked too.
    gmime_tree::parse(msg, parsed);
    ASSERT_TRUE(parsed.msg);
    EXPECT_FALSE(parsed.has_header("Bcc"));
  }
}

TEST(Reply, Base64Lines) {
  // 57 octets make 57 / 3 * 4 = 76 characters, one full line; the 58th starts another. Here
  // summary_bytes is the size of the whole plain text, and the summary fills what the prefix
  // leaves.
  struct Case {
    size_t summary_bytes;
    size_t lines;
  } cases[] = {{57, 1}, {58, 2}, {114, 2}, {115, 3}};
  // The plain text is "Ona priėmė kvietimą: " (23 octets) and the summary.
  const size_t prefix = std::string("Ona priėmė kvietimą: ").size();
  for (const auto& c : cases) {
    Reply r = cut(calendar::reply_mime(invite(std::string(c.summary_bytes - prefix, 'x')), "ona@x.lt", "Ona", "accepted", {}));
    EXPECT_EQ(r.plain.size(), c.summary_bytes);
    EXPECT_EQ(r.plain_b64_lines.size(), c.lines) << c.summary_bytes;
    for (size_t i = 0; i + 1 < r.plain_b64_lines.size(); ++i) EXPECT_EQ(r.plain_b64_lines[i].size(), 76u);
  }
}

TEST(Reply, ReadBackByAMimeParser) {
  Invite inv = invite("Ketvirčio planavimas");
  std::string msg = calendar::reply_mime(inv, "ona@x.lt", "Ona", "tentative", {"From: Ona <ona@x.lt>"});
  EXPECT_EQ(msg.substr(0, 26), "From: Ona <ona@x.lt>\r\nTo: ");
  EXPECT_EQ(calendar::reply_mime(inv, "ona@x.lt", "Ona", "tentative", {}).substr(0, 4), "To: ");
  // Equal arguments must not give equal messages. DTSTAMP counts whole seconds, so it cannot be
  // relied on for the difference.
  EXPECT_NE(msg, calendar::reply_mime(inv, "ona@x.lt", "Ona", "tentative", {"From: Ona <ona@x.lt>"}));

  Reply r = cut(msg);
  size_t count = 0;
  for (size_t at = 0; (at = msg.find(r.boundary, at)) != std::string::npos; at += r.boundary.size()) ++count;
  // Once in the Content-Type header, twice before the parts and once at the close.
  EXPECT_EQ(count, 4u);

  gmime_tree::Parsed parsed;
  gmime_tree::parse(msg, parsed);
  ASSERT_TRUE(parsed.msg);
  EXPECT_EQ(parsed.subject(), "Galbūt: Ketvirčio planavimas");
  ASSERT_EQ(parsed.root.type, "multipart/alternative");
  ASSERT_EQ(parsed.root.children.size(), 2u);
  EXPECT_EQ(parsed.root.children[0].type, "text/plain");
  EXPECT_EQ(parsed.root.children[0].body, "Ona galbūt dalyvaus: Ketvirčio planavimas");
  EXPECT_EQ(parsed.root.children[1].type, "text/calendar");
  const std::string& ics = parsed.root.children[1].body;
  EXPECT_NE(ics.find("\r\nMETHOD:REPLY\r\n"), std::string::npos);
  auto back = calendar::parse(ics);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->method, "REPLY");
  EXPECT_EQ(back->uid, "u-7");
  EXPECT_EQ(back->summary, "Ketvirčio planavimas");
  ASSERT_EQ(back->attendees.size(), 1u);
  EXPECT_EQ(back->attendees[0].partstat, "TENTATIVE");
  // The reply repeats the DTSTART line with its TZID, so it reads back as the same moment.
  EXPECT_EQ(back->start, inv.start);
}

}  // namespace
