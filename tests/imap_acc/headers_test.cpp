/*
 * Checks the From, Date and Message-ID lines made for outgoing mail. The last two change from call
 * to call, so they are matched by shape, while the functions that format a date and an id are
 * checked on fixed inputs for exact text.
 */
#include "imap_acc/headers.h"
#include "mime/message_id.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <string_view>

using namespace imap_acc;

namespace {

// Matches `s` against `shape`: 'A' a letter, '9' a digit, 'x' a lower-case hex
// digit, '*' one or more of the class before it; any other character stands
// for itself.
bool has_shape(std::string_view s, std::string_view shape) {
  auto fits = [](char cls, char c) {
    unsigned char u = static_cast<unsigned char>(c);
    switch (cls) {
      case 'A': return std::isalpha(u) != 0;
      case '9': return std::isdigit(u) != 0;
      case 'x': return std::isdigit(u) != 0 || (c >= 'a' && c <= 'f');
      default: return c == cls;
    }
  };
  size_t i = 0;
  for (size_t k = 0; k < shape.size(); ++k) {
    char cls = shape[k];
    bool many = k + 1 < shape.size() && shape[k + 1] == '*';
    if (i >= s.size() || !fits(cls, s[i])) return false;
    ++i;
    // Takes as much as fits and never gives back, so the character after a starred class must lie
    // outside it, as '.' after the digits and '@' after the hex digits do here.
    if (many) {
      while (i < s.size() && fits(cls, s[i])) ++i;
      ++k;
    }
  }
  return i == s.size();
}

}  // namespace

TEST(ImapHeaders, FromDateAndMessageId) {
  accounts::Conn c;
  c.name = "Rūta";
  c.email = "ruta@imone.lt";
  auto h = headers_for(c);
  ASSERT_EQ(h.size(), 3u);
  EXPECT_EQ(h[0].rfind("From: ", 0), 0u);
  EXPECT_NE(h[0].find("<ruta@imone.lt>"), std::string::npos);
  EXPECT_TRUE(has_shape(h[1], "Date: AAA, 99 AAA 9999 99:99:99 +9999") ||
              has_shape(h[1], "Date: AAA, 99 AAA 9999 99:99:99 -9999"))
      << h[1];
  EXPECT_TRUE(has_shape(h[2], "Message-ID: <9*.x*@imone.lt>")) << h[2];
  c.name = "  ";
  EXPECT_EQ(headers_for(c)[0], "From: ruta@imone.lt");
  // two calls within one millisecond still differ
  EXPECT_NE(headers_for(c)[2], headers_for(c)[2]);
}

TEST(ImapHeaders, DateAndIdForms) {
  // The expected offsets depend on the zone: +0200 in December, +0300 in July. The setting stays
  // for the rest of the process.
  setenv("TZ", "Europe/Vilnius", 1);
  tzset();
  EXPECT_EQ(rfc2822_date(1797275045), "Mon, 14 Dec 2026 21:04:05 +0200");
  EXPECT_EQ(rfc2822_date(1783000000), "Thu, 02 Jul 2026 16:46:40 +0300");
  // The host is taken after the last @, and the second number is written in hex without leading
  // zeros.
  EXPECT_EQ(mime::message_id(1700000000123, 0x0abc, "a@b@pastas.lt"), "<1700000000123.abc@pastas.lt>");
  EXPECT_EQ(mime::message_id(1, 255, "vietinis"), "<1.ff@vietinis>");
}
