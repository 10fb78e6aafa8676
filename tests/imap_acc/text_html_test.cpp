// Plain bodies as HTML: the direct writer against GMime's HTML filter,
// which it replaces for text without links.
#include <gtest/gtest.h>

#include <random>

#include "imap_acc/fetch.h"
#include "imap_acc/message_parts.h"
#include "imap_acc/realistic_corpus.h"
#include "mime/text_html.h"
#include "imap_acc/text_html_oracle.h"

using namespace imap_acc;

namespace {

std::string shown(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    if (c >= 0x20 && c < 0x7f) {
      out.push_back(static_cast<char>(c));
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return out;
}

struct Case {
  const char* what;
  std::string text;
  bool linked;  // the filter's link scanner has to look at it
};

std::vector<Case> cases() {
  return {
      {"empty", "", false},
      {"one word", "labas", false},
      {"LF lines", "a\nb\n", false},
      {"CRLF lines", "a\r\nb\r\n", false},
      {"lone CR", "a\rb", false},
      {"blank lines only", "\n\n\r\n", false},
      {"tabs and spaces", "\tx  y\t\n", false},
      {"markup characters", "<p class=\"x\">a & b's</p>", false},
      {"Lithuanian letters", "Ąžuolas, ėglė, šaltis, ūsai: ne", true},
      {"Lithuanian letters, no colon", "Ąžuolas, ėglė, šaltis, ūsai, Čia Įėjimas", false},
      {"astral character and euro", "\xF0\x9F\x98\x80 \xE2\x82\xAC", false},
      {"controls and DEL", std::string("\x01\x1B\x7F", 3) + std::string(1, '\0') + "z", false},
      {"invalid byte inside a line", "abc\xFF" "def\nnext", false},
      {"lead byte cut by the line's end", "ab\xC4\nx\xC4", false},
      {"lead byte broken by ASCII", "a\xC4z", false},
      {"stray continuation bytes", "\x80\x80 \xBF\x80\x80\x80\x80\x80\x80\x80 x", false},
      {"overlong, surrogate, beyond U+10FFFF", "\xC0\x80 \xED\xA0\x80 \xF4\x90\x80\x80", false},
      {"noncharacters U+FFFE and U+FFFF", "a\xEF\xBF\xBE b\xEF\xBF\xBFc\nd", false},
      {"bytes from 0xF8", "\xF8\xFE\xFFok", false},
      {"long line", std::string(100000, 'x') + "<", false},
      {"very long text", [] {
         std::string s;
         for (int i = 0; i < 3000; ++i) s += "ąžuolas & \"šaltis\" <" + std::to_string(i) + ">\r\n";
         return s;
       }(), false},
      {"dots that are not links", "a.b ww.x wwwx. f.t.p. ftpx.", false},
      {"https link", "žr. https://tarnbell.test/a?b=1&c=2 ir", true},
      {"www link, upper case", "WWW.tarnbell.test", true},
      {"ftp host", "fTp.tarnbell.test", true},
      {"mailto", "mailto:jonas@tarnbell.test", true},
      {"time of day", "10:00", true},
      {"address only", "jonas@tarnbell.test", false},
  };
}

TEST(ImapTextHtml, TrickyTextsAsTheFilterWritesThem) {
  for (const auto& c : cases()) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(mime::may_hold_link(c.text), c.linked);
    const std::string old = imap_test::filtered_text_html(c.text);
    EXPECT_EQ(mime::text_to_html(c.text), old) << shown(c.text);
    auto direct = mime::unlinked_html(c.text);
    EXPECT_EQ(direct.has_value(), !c.linked);
    if (direct) EXPECT_EQ(*direct, old) << shown(c.text);
  }
}

// Short texts of random bytes, of high bytes and line ends, and of pieces
// that meet at odd places: thousands of them without links, each against
// the filter.
TEST(ImapTextHtml, RandomTextsAsTheFilterWritesThem) {
  const std::vector<std::string> pieces = {
      "\n", "\r\n", "\r", "\t", " ", "<", ">", "&", "\"", "'", "ą", "Ž", "€", "\xF0\x9F\x98\x80",
      "\xEF\xBF\xBF", "\xEF\xBF\xBE", "\xC4", "\x80", "\xBF", "\xF8", "\xFF", "\xC0\x80", "\xED\xA0\x80",
      "\xF4\x90\x80\x80", std::string(1, '\0'), "\x7F", "\x01", "a", "w", "ww", ".", "www", "ftp", "x"};
  std::mt19937 rng(20261216);
  int direct = 0;
  for (int i = 0; i < 30000; ++i) {
    std::string s;
    const int len = static_cast<int>(rng() % 40);
    const int kind = i % 3;
    for (int k = 0; k < len; ++k) {
      if (kind == 0) {
        s.push_back(static_cast<char>(rng() % 256));
      } else if (kind == 1) {
        s.push_back(static_cast<char>(0x80 + rng() % 128));
        if (rng() % 3 == 0) s.push_back('\n');
      } else {
        s += pieces[rng() % pieces.size()];
      }
    }
    // Texts the link scanner looks at go through the filter both ways. Each
    // ends in LF: the filter reads a byte past a last line such as ">" (ASan
    // stops there); texts without a final LF are in the table above.
    s.push_back('\n');
    if (mime::may_hold_link(s)) continue;
    ++direct;
    ASSERT_EQ(mime::text_to_html(s), imap_test::filtered_text_html(s)) << shown(s);
  }
  EXPECT_GT(direct, 25000);  // the direct writer is what was tested
}

// Every plain body of a mailbox like the benchmark's, and the HTML body of
// every parsed message, against the filter.
TEST(ImapTextHtml, RealisticMailboxAsTheFilterWritesIt) {
  int plain = 0, linked = 0;
  for (const auto& raw : imap_test::realistic_corpus(150, 7)) {
    auto p = imap_acc::message_parts::parse(raw, imap_acc::message_parts::AttachmentData::counted);
    ASSERT_TRUE(p && p->has_text);
    const std::string old = imap_test::filtered_text_html(p->text);
    ASSERT_EQ(mime::text_to_html(p->text), old);
    auto u = parse_unthreaded("inbox", 7, RawFetched{1, {}, 0, raw});
    ASSERT_TRUE(u);
    // a plain mail is stored as text alone; a copy that earlier versions
    // stored is recognised as generated, the sender's own HTML never is
    EXPECT_EQ(u->message.body_html, p->has_html ? p->html : "");
    EXPECT_TRUE(mime::is_generated_html(p->text, old));
    if (p->has_html) EXPECT_FALSE(mime::is_generated_html(p->text, p->html));
    plain += !p->has_html;
    linked += mime::may_hold_link(p->text);
  }
  EXPECT_GT(plain, 50);
  EXPECT_GT(linked, 10);
}

}  // namespace
