#include "imap_acc/headers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

using namespace imap_acc;

TEST(ImapHeaders, FromDateAndMessageId) {
  Conn c;
  c.name = "Rūta";
  c.email = "ruta@imone.lt";
  auto h = headers_for(c);
  ASSERT_EQ(h.size(), 3u);
  EXPECT_EQ(h[0].rfind("From: ", 0), 0u);
  EXPECT_NE(h[0].find("<ruta@imone.lt>"), std::string::npos);
  EXPECT_TRUE(std::regex_match(h[1], std::regex(R"(Date: \w{3}, \d\d \w{3} \d{4} \d\d:\d\d:\d\d [+-]\d{4})"))) << h[1];
  EXPECT_TRUE(std::regex_match(h[2], std::regex(R"(Message-ID: <\d+\.[0-9a-f]+@imone\.lt>)"))) << h[2];
  c.name = "  ";
  EXPECT_EQ(headers_for(c)[0], "From: ruta@imone.lt");
  // two calls within one millisecond still differ
  EXPECT_NE(headers_for(c)[2], headers_for(c)[2]);
}

TEST(ImapHeaders, DateAndIdForms) {
  setenv("TZ", "Europe/Vilnius", 1);
  tzset();
  EXPECT_EQ(rfc2822_date(1797275045), "Mon, 14 Dec 2026 21:04:05 +0200");
  EXPECT_EQ(rfc2822_date(1783000000), "Thu, 02 Jul 2026 16:46:40 +0300");
  EXPECT_EQ(message_id(1700000000123, 0x0abc, "a@b@pastas.lt"), "<1700000000123.abc@pastas.lt>");
  EXPECT_EQ(message_id(1, 255, "vietinis"), "<1.ff@vietinis>");
}
