/*
 * Checks the helpers that turn typed addresses, names and plain text into header values, HTML and
 * file name parameters, along with the image source scan and the strict base64 decoders. Most
 * tests loop over a table of inputs and exact expected outputs, and the input is printed on
 * failure to show which row broke. The comparisons are byte for byte, so the Lithuanian letters in
 * the rows stand for their UTF-8 bytes. The helpers take plain values and share no state here, so
 * the tests can run in whatever order.
 */
#include <gtest/gtest.h>

#include "mime/base64.h"
#include "mime/addresses.h"
#include "mime/attachment_types.h"
#include "mime/compose_html.h"
#include "mime/header_encode.h"
#include "mime/outgoing.h"

namespace {

using Strings = std::vector<std::string>;

TEST(SplitAddresses, CutsOutsideQuotesAndBrackets) {
  struct Case {
    std::string in;
    Strings out;
  } cases[] = {
      {"a@x.lt, b@y.lt", {"a@x.lt", "b@y.lt"}},
      {"a@x.lt; b@y.lt ;; ,", {"a@x.lt", "b@y.lt"}},
      {"\"Pavardė, Vardas\" <v@x.lt>, c@z.lt", {"\"Pavardė, Vardas\" <v@x.lt>", "c@z.lt"}},
      {"Odd <a,b@x.lt>; c@z.lt", {"Odd <a,b@x.lt>", "c@z.lt"}},
      {"   ", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(mime::split_addresses(c.in), c.out) << c.in;
}

// Quotes are removed and each line break character becomes one space, so "\r\n" leaves two.
// Trimming has to follow that cleaning: "Ona\r\n\"" ends in spaces only once its quote is gone. A
// name with a comma is quoted, because a bare comma would split the address list; a name with
// non-ASCII letters is encoded and then stands without quotes.
TEST(FormatFrom, QuotesEncodesOrLeavesTheName) {
  struct Case {
    std::string name, address, out;
  } cases[] = {
      {"", "a@x.lt", "a@x.lt"},
      {"  \t", "a@x.lt", "a@x.lt"},
      {" Jonas ", "a@x.lt", "Jonas <a@x.lt>"},
      {"Jonas, UAB", "a@x.lt", "\"Jonas, UAB\" <a@x.lt>"},
      {"Jo \"nas\" Jr.", "a@x.lt", "\"Jo nas Jr.\" <a@x.lt>"},
      {"Jonas Žemaitis", "a@x.lt", "=?UTF-8?B?Sm9uYXMgxb1lbWFpdGlz?= <a@x.lt>"},
      // A backslash must not swallow the closing quote and the address.
      {"Firma\\", "a@x.lt", "\"Firma\\\\\" <a@x.lt>"},
      {"Evil\r\nBcc: x@y.lt", "a@x.lt", "\"Evil  Bcc: x@y.lt\" <a@x.lt>"},
      // Nothing left once the quotes and line breaks are gone: the bare address.
      {"\"\"", "a@x.lt", "a@x.lt"},
      {"Ona\r\n\"", "a@x.lt", "Ona <a@x.lt>"},
      // A control character cannot stand in a header: the name goes encoded.
      {"Ona\x0e", "a@x.lt", "=?UTF-8?B?T25hDg==?= <a@x.lt>"},
  };
  for (const auto& c : cases) EXPECT_EQ(mime::format_from(c.name, c.address), c.out) << c.name;
}

// The text after the last dot decides. A name without a dot is looked up whole, which is why "pdf"
// counts as a PDF while "README" falls back to the general binary type.
TEST(GuessMime, ByLowerCasedExtension) {
  struct Case {
    std::string name, type;
  } cases[] = {
      {"Photo.JPG", "image/jpeg"},
      {"ataskaita.pdf", "application/pdf"},
      {"s.xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {"archive.tar.gz", "application/octet-stream"},
      {"name.", "application/octet-stream"},
      {"pdf", "application/pdf"},
      {"README", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(mime::guess_mime(c.name), c.type) << c.name;
}

TEST(EncodingHelpers, HeaderWordsFileNamesAndEscapes) {
  EXPECT_EQ(mime::encode_header("Sveiki"), "Sveiki");
  EXPECT_EQ(mime::encode_header("Ačiū"), "=?UTF-8?B?QcSNacWr?=");
  // Written as it is, it would be read as "A".
  EXPECT_EQ(mime::encode_header("=?UTF-8?B?QQ==?="), "=?UTF-8?B?PT9VVEYtOD9CP1FRPT0/PQ==?=");
  EXPECT_EQ(mime::filename_param("ataskaita.pdf"), "filename=\"ataskaita.pdf\"");
  // The letter ą is the two UTF-8 bytes C4 85, and each is percent-encoded by itself.
  EXPECT_EQ(mime::filename_param("sąskaita 1.pdf"), "filename*=UTF-8''s%C4%85skaita%201.pdf");
  // Plain ASCII is not enough for the quoted form: a quote or a backslash has a meaning inside it,
  // so such names take the percent-encoded form too.
  EXPECT_EQ(mime::filename_param("a\"b.txt"), "filename*=UTF-8''a%22b.txt");
  EXPECT_EQ(mime::filename_param("a\\"), "filename*=UTF-8''a%5C");
  // The single quote passes through unchanged, so the result fits text and double-quoted
  // attributes, not single-quoted ones.
  EXPECT_EQ(mime::escape_html("<a href=\"x\">&'"), "&lt;a href=&quot;x&quot;&gt;&amp;'");
  // Only the display name is encoded; an address with non-ASCII letters stays as typed. Either
  // separator comes out as a comma and a space.
  EXPECT_EQ(mime::encode_address_list("Jonas Ž <j@x.lt>; \"Ona\" <o@x.lt>,ąž@x.lt"),
            "=?UTF-8?B?Sm9uYXMgxb0=?= <j@x.lt>, \"Ona\" <o@x.lt>, ąž@x.lt");
  EXPECT_EQ(mime::inline_attachment_id("BEGIN"), "data:QkVHSU4=");
}

TEST(Linkify, WebAndMailAddresses) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"http://", "http://"},
      {"http://a", "http://a"},
      {"žr. http://ab", "žr. <a href=\"http://ab\">http://ab</a>"},
      {"(www.lrt.lt).", "(<a href=\"https://www.lrt.lt\">www.lrt.lt</a>)."},
      {"www.lrt", "www.lrt"},
      {"„https://x.lt/?a=1&b=2“", "„<a href=\"https://x.lt/?a=1&amp;b=2\">https://x.lt/?a=1&amp;b=2</a>“"},
      {"rašyk jonas.ž@pastas.lt!", "rašyk <a href=\"mailto:jonas.ž@pastas.lt\">jonas.ž@pastas.lt</a>!"},
      {"@x.lt a@b a@b.lt. a<b@c.lt", "@x.lt a@b <a href=\"mailto:a@b.lt\">a@b.lt</a>. a&lt;b@c.lt"},
      {"a\u00a0www.x.lt", "a\u00a0<a href=\"https://www.x.lt\">www.x.lt</a>"},
      {"<b>\n\tok", "&lt;b&gt;\n\tok"},
  };
  for (const auto& c : cases) EXPECT_EQ(mime::linkify_html(c.in), c.out) << c.in;
}

TEST(ImgSrcs, QuotedSourcesWithTheirByteRanges) {
  std::string html = "<p><IMG data-src=\"no\" SRC='a.png'><img src=b.png><img alt=x src=\"c d\">"
                     "<img src=\"unclosed></p><img src=\"x\"";
  auto srcs = mime::img_srcs(html);
  // A wrong count ends the test here, since the lines below index the first three entries. The
  // unquoted b.png and the quote left open inside its tag yield nothing, yet the last tag counts
  // without its closing bracket.
  ASSERT_EQ(srcs.size(), 3u);
  EXPECT_EQ(srcs[0].value, "no");  // the first src= in the tag counts, even inside data-src
  EXPECT_EQ(srcs[1].value, "c d");
  EXPECT_EQ(srcs[2].value, "x");
  // The range is half open and excludes the quotes, so a caller can replace exactly those bytes.
  for (const auto& s : srcs) EXPECT_EQ(html.substr(s.start, s.end - s.start), s.value);
  EXPECT_TRUE(mime::img_srcs("<p>no images</p>").empty());
}

// Six characters carry 36 bits, four bytes and four spare bits, and the spare bits must be zero.
// That is why "SGl" fails: its last letter is 37, binary 100101, and leaves 01 over. Padding in
// the URL form is either absent or complete, so "SGk_-w=" with one sign of two is refused.
TEST(Base64, StrictDecoders) {
  EXPECT_EQ(mime::b64url_decode("SGk_-w").value(), "Hi?\xfb");
  EXPECT_EQ(mime::b64url_decode("SGk_-w==").value(), "Hi?\xfb");
  EXPECT_EQ(mime::b64url_decode("").value(), "");
  // Bytes above 127 are no letters of the alphabet (the fuzzer's find).
  for (const char* bad : {"SGk/+w", "SGk_-w=", "SG=k", "SGl", "S", "SGk_-w===", "SGk_\n-w",
                          "\xc6\xc3\x8c\x9c\x8d\x96\x8f\x81"})
    EXPECT_FALSE(mime::b64url_decode(bad).has_value()) << bad;
  EXPECT_EQ(mime::b64_decode_padded("aGk=").value(), "hi");
  // Here the padding is required and the URL alphabet is refused, the reverse of the decoder
  // above.
  for (const char* bad : {"aGk", "aGl=", "aG-=", "aG\xe9="}) EXPECT_FALSE(mime::b64_decode_padded(bad).has_value()) << bad;
}

}  // namespace
