/*
 * Checks the plain text made from HTML, and the decoding of entities, by exact comparison of small
 * inputs with their results.
 */
#include <gtest/gtest.h>

#include "mime/html_text.h"

namespace {

// An unclosed script drops the text up to the end, and a lone less-than sign does the same. Four
// br tags in a row leave one blank line.
TEST(HtmlToText, TagsLineBreaksAndDroppedElements) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"<p>Pirma</p><p>Antra</p>", "Pirma\nAntra"},
      {"A<br>B", "A\nB"},
      {"<STYLE>p{color:red}</STYLE>Žodis", "Žodis"},
      {"<styles>x</styles>y", "xy"},
      {"Žodis<script>alert(1)", "Žodis"},
      {"a < b", "a"},
      {"<head><title>T</title></head><body>Tekstas</body>", "Tekstas"},
      {"a<br><br><br><br>b", "a\n\nb"},
      {"  <div> eilutė </div>\r\n<div>kita</div>  ", "eilutė\n\nkita"},
      {"<pre>x</pre><link rel=x>y", "x\ny"},
      {"Tom &amp; Jerry &lt;3 &nbsp;&#39;q&#39; &quot;", "Tom & Jerry <3  'q' \""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(mime::html_to_text(c.in), c.out) << c.in;
}

TEST(HtmlUnescape, SixEntitiesAmpersandLast) {
  // Were the ampersand decoded first, the first item would go on to become a quote character.
  EXPECT_EQ(mime::html_unescape("&amp;quot; &amp;lt; &#x41; &euro;"), "&quot; &lt; &#x41; &euro;");
  EXPECT_EQ(mime::html_unescape("&lt;b&gt; &#39;"), "<b> '");
}

}  // namespace
