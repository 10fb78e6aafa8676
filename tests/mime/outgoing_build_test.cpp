/*
 * Builds outgoing mail and checks it at three levels: the raw line rules, the part tree and values
 * that GMime reads back, and byte-exact text. Tests that name exact boundaries or Content-IDs pass
 * in a counting number source; the others use the default source and look only at what does not
 * depend on it. Bodies, file names and subjects are chosen to hit limits of length, character set
 * and quoting. The closing test covers how an inline image is written to and read from JSON.
 */
#include <gtest/gtest.h>

#include "mime/base64.h"
#include "mime/addresses.h"
#include "mime/outgoing.h"
#include "mime/gmime_tree.h"
#include "mime/writer.h"

namespace {

using mime::InlineImage;
using mime::OutFile;
using gmime_tree::Node;

// Deterministic boundaries and Content-IDs.
mime::RandomFn counting(uint64_t start) {
  // The count sits behind a shared pointer, so copies of the returned function go on with one
  // sequence. A count held by value would start again in each copy and repeat numbers.
  auto n = std::make_shared<uint64_t>(start);
  return [n] { return (*n)++; };
}

// Eight signature bytes and 300 filler bytes make 308, which is 412 characters in base64, so the
// encoded picture must be broken over several lines.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(300, '\x07');

std::string png_url() { return "data:image/png;base64," + mime::b64_encode(kPng); }

std::string build(std::string_view body, std::string_view signature = "", std::vector<OutFile> files = {},
                  std::vector<InlineImage> images = {}, std::vector<std::string> extra = {}) {
  return mime::build_mime("Ona <ona@x.lt>", "", "Tema", body, "", "", files, signature, images, extra);
}

// ASSERT_TRUE ends this function and not the calling test, so a caller goes on to its own checks
// after a bad line end.
void expect_wire_format(const std::string& msg) {
  for (size_t i = 0; i < msg.size(); ++i) {
    if (msg[i] == '\n') {
      ASSERT_TRUE(i > 0 && msg[i - 1] == '\r') << "bare LF at " << i;
    }
    if (msg[i] == '\r') {
      ASSERT_TRUE(i + 1 < msg.size() && msg[i + 1] == '\n') << "bare CR at " << i;
    }
  }
  size_t pos = 0;
  while (pos < msg.size()) {
    size_t end = msg.find("\r\n", pos);
    if (end == std::string::npos) end = msg.size();
    // 998 is the longest line mail allows, counted without its CRLF.
    EXPECT_LE(end - pos, 998u);
    std::string_view line(msg.data() + pos, end - pos);
    // Encoded lines are told by their characters alone. Headers hold a colon, folded lines start
    // with a blank and delimiters contain hyphens, so none of those are held to 76.
    bool base64_line = !line.empty() && line.find_first_not_of(
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=") == std::string_view::npos;
    if (base64_line) {
      EXPECT_LE(line.size(), 76u) << line;
    }
    // A last line without CRLF has end at the text's size, so this step goes past it and the loop
    // stops.
    pos = end + 2;
  }
}

TEST(BuildMime, PlainBodyIsOneTextPart) {
  // The cc and the signature are blanks and count as absent: no Cc header and no HTML part. The
  // earlier references are empty, so References holds just the id being answered.
  std::string msg = mime::build_mime("a@x.lt", "  ", "Sveiki", "Labas\nrytas \n\n", "<m1@x>", "", {}, "  ", {},
                                      {"From: Jonas <j@x.lt>"});
  expect_wire_format(msg);
  // Compares the text up to Content-Type, which fixes the order of the headers too, with the extra
  // From line first.
  EXPECT_EQ(msg.substr(0, msg.find("Content-Type")),
            "From: Jonas <j@x.lt>\r\nTo: a@x.lt\r\nSubject: Sveiki\r\nMIME-Version: 1.0\r\n"
            "In-Reply-To: <m1@x>\r\nReferences: <m1@x>\r\n");
  gmime_tree::Parsed p;
  gmime_tree::parse(msg, p);
  ASSERT_NE(p.msg, nullptr);
  EXPECT_EQ(p.root.type, "text/plain");
  // The inner LF becomes CRLF, and the blank and the two newlines at the end are cut.
  EXPECT_EQ(p.root.body, "Labas\r\nrytas");
  EXPECT_FALSE(p.has_header("Cc"));
}

// A picture at its natural size carries no width: a width of 0 would hide it.
TEST(BuildMime, PastedImageWidthOnlyWhenShownNarrower) {
  struct Case {
    std::optional<uint32_t> width;
    std::string want;
  };
  // An explicit width of 0 is treated like a missing one: neither writes the attribute.
  for (const Case& c : {Case{320, " width=\"320\""}, Case{0, ""}, Case{std::nullopt, ""}}) {
    InlineImage img{"[[img1]]", "n.png", png_url(), c.width};
    std::string msg = build("[[img1]]", "", {}, {img});
    gmime_tree::Parsed p;
    gmime_tree::parse(msg, p);
    ASSERT_NE(p.msg, nullptr);
    ASSERT_EQ(p.root.type, "multipart/related");
    // The way down is related, then its first child, the alternative, then that one's second
    // child, the HTML.
    const std::string& html = p.root.children[0].children[1].body;
    // The match runs on to the style attribute, so with an empty want any width written between
    // the two would make it fail.
    EXPECT_NE(html.find("alt=\"n.png\"" + c.want + " style="), std::string::npos) << html;
    EXPECT_EQ(html.find("width=\"0\""), std::string::npos);
  }
}

TEST(BuildMime, LinksSignatureImagesAndFilesMakeTheFullTree) {
  // The first image is base64 and moves into a part of its own. The second URL has no base64
  // marker and has to stay in the HTML as it is.
  const std::string sig = "<b>Jonas</b><br><img src=\"" + png_url() + "\"><img src=\"data:image/png,raw\">";
  InlineImage pasted{"[[img1]]", "nuotrauka.png", png_url(), 320};
  // The token of this image does not occur in the body, so no part may be made for it. The next
  // one does occur but is a PDF, so its token stays in the text as typed.
  InlineImage unused{"[[img2]]", "x.png", png_url(), std::nullopt};
  InlineImage not_image{"[[img3]]", "x.pdf", "data:application/pdf;base64,AAAA", std::nullopt};
  // The length is given because the content holds a zero byte, at which a plain C string would
  // end. All six bytes must come back.
  std::vector<OutFile> files = {{"sąskaita 1.pdf", "application/pdf", std::string("%PDF\0\x01", 6)},
                                {"ataskaita.csv", "text/csv", "a;b\n"}};
  std::string msg = mime::build_mime("Žilvinas <z@x.lt>, b@x.lt", "c@x.lt", "Ačiū už www.lrt.lt",
                                      "Žr. www.lrt.lt\n[[img1]] ir [[img3]]", "<m1@x>", "<m0@x>", files, sig,
                                      {pasted, unused, not_image}, {});
  expect_wire_format(msg);
  gmime_tree::Parsed p;
  gmime_tree::parse(msg, p);
  ASSERT_NE(p.msg, nullptr);
  EXPECT_EQ(p.subject(), "Ačiū už www.lrt.lt");
  // The id being answered is added after the earlier references, so the oldest comes first.
  EXPECT_EQ(p.header("References"), "<m0@x> <m1@x>");

  const Node& mixed = p.root;
  ASSERT_EQ(mixed.type, "multipart/mixed");
  ASSERT_EQ(mixed.children.size(), 3u);
  const Node& related = mixed.children[0];
  ASSERT_EQ(related.type, "multipart/related");
  ASSERT_EQ(related.children.size(), 3u);  // the alternative, the pasted image, the signature image
  const Node& alt = related.children[0];
  ASSERT_EQ(alt.type, "multipart/alternative");
  ASSERT_EQ(alt.children.size(), 2u);
  const std::string& plain = alt.children[0].body;
  const std::string& html = alt.children[1].body;
  // A pasted image shows as its name in brackets, and the signature follows after a blank line,
  // reduced from HTML to its text.
  EXPECT_EQ(plain, "Žr. www.lrt.lt\r\n[nuotrauka.png] ir [[img3]]\r\n\r\nJonas");
  EXPECT_NE(html.find("<a href=\"https://www.lrt.lt\">www.lrt.lt</a><br>"), std::string::npos);
  EXPECT_NE(html.find("alt=\"nuotrauka.png\" width=\"320\""), std::string::npos);
  EXPECT_NE(html.find("src=\"data:image/png,raw\""), std::string::npos);  // no ;base64: stays in place
  // Both base64 images were replaced by cid references, so no such URL may be left.
  EXPECT_EQ(html.find("data:image/png;base64"), std::string::npos);
  EXPECT_EQ(html.find("x.pdf"), std::string::npos);

  // Sources are visited from the last: the raw one (counter 0, left alone),
  // the signature image (1), the pasted image (2).
  const Node& first = related.children[1];
  const Node& second = related.children[2];
  EXPECT_EQ(first.content_id.substr(0, 5), "sig1.");
  EXPECT_EQ(second.content_id.substr(0, 5), "sig2.");
  for (const Node* img : {&first, &second}) {
    EXPECT_EQ(img->type, "image/png");
    EXPECT_EQ(img->body, kPng);
    EXPECT_EQ(img->disposition, "inline");
    // The length is four characters for sig and its number, one dot, eight hex digits and the nine
    // of the ending, 22 in all.
    EXPECT_TRUE(img->content_id.size() == 4 + 1 + 8 + 9 &&
                img->content_id.substr(img->content_id.size() - 9) == "@tarnbell")
        << img->content_id;
    EXPECT_NE(html.find("cid:" + img->content_id), std::string::npos);
  }
  // The numbers run against the reading order: the body stands before the signature, so the pasted
  // image is referred to first although it was numbered last.
  EXPECT_LT(html.find("cid:" + second.content_id), html.find("cid:" + first.content_id));

  EXPECT_EQ(mixed.children[1].filename, "sąskaita 1.pdf");
  EXPECT_EQ(mixed.children[1].type_name, "sąskaita 1.pdf");
  EXPECT_EQ(mixed.children[1].body, files[0].content);
  EXPECT_EQ(mixed.children[1].disposition, "attachment");
  // The non-ASCII name is percent-encoded byte by byte: ą is C4 85 in UTF-8 and the blank is 20.
  EXPECT_NE(msg.find("filename*=UTF-8''s%C4%85skaita%201.pdf"), std::string::npos);
  EXPECT_EQ(mixed.children[2].filename, "ataskaita.csv");
  // A plain ASCII name needs no encoding and goes out as a simple quoted value in both headers.
  EXPECT_NE(msg.find("name=\"ataskaita.csv\"\r\nContent-Disposition: attachment; filename=\"ataskaita.csv\""),
            std::string::npos);
  EXPECT_EQ(mixed.children[2].body, "a;b\n");
}

TEST(BuildMime, HeaderValuesCannotAddHeadersOrBreakParameters) {
  // Each value that reaches a header here carries a line break and a header of its own. The file
  // name also holds quotes, a semicolon and a backslash, which could end the quoted parameter
  // early.
  std::vector<OutFile> files = {{"a\"; x=\"y\\.txt\r\nBcc: z@evil.lt", "text/plain\r\nX-Evil: 1", "t"}};
  std::string msg = mime::build_mime("a@x.lt\r\nBcc: z@evil.lt", "c@x.lt\nX-Evil: 2", "Tema\r\nBcc: z@evil.lt",
                                      "kūnas", "<m@x>\r\nX-Evil: 3", "<r@x>\nX-Evil: 4", files,
                                      "<img src=\"data:image/gif\r\nX-Evil: 6;base64,R0lGOA==\">", {},
                                      {"From: Jonas <j@x.lt>\r\nX-Evil: 5"});
  expect_wire_format(msg);
  gmime_tree::Parsed p;
  gmime_tree::parse(msg, p);
  ASSERT_NE(p.msg, nullptr);
  EXPECT_FALSE(p.has_header("Bcc"));
  EXPECT_FALSE(p.has_header("X-Evil"));
  // CR and LF each become one blank, hence two blanks before Bcc, which stays part of the subject.
  EXPECT_EQ(p.subject(), "Tema  Bcc: z@evil.lt");
  ASSERT_EQ(p.root.children.size(), 2u);
  ASSERT_EQ(p.root.children[0].type, "multipart/related");
  ASSERT_EQ(p.root.children[0].children.size(), 2u);
  EXPECT_EQ(p.root.children[0].children[1].body, "GIF8");  // the signature image's type was one line too
  const Node& file = p.root.children[1];
  EXPECT_EQ(file.filename, "a\"; x=\"y\\.txt  Bcc: z@evil.lt");
  // The quotes in the name open no parameter of their own.
  const std::string line = "\r\nContent-Type: text/plain  X-Evil: 1;";
  size_t at = msg.find(line);
  ASSERT_NE(at, std::string::npos);
  // Starts behind the CRLF that opens the match. The loop below then goes on as long as the next
  // line begins with a blank or tab, and so takes in the folded lines.
  size_t end = at + 2;
  while ((end = msg.find("\r\n", end)) != std::string::npos && (msg[end + 2] == ' ' || msg[end + 2] == '\t')) end += 2;
  // The 16 skipped characters are the CRLF, two, and the field name with its colon and blank, 14.
  std::string value = msg.substr(at + 16, end - at - 16);
  // Unfolding removes just the CRLF; the blank that starts the next line belongs to the value.
  for (size_t fold; (fold = value.find("\r\n")) != std::string::npos;) value.erase(fold, 2);
  using Params = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(gmime_tree::content_type_params(value), (Params{{"name", file.filename}}));
  EXPECT_EQ(file.body, "t");
  // has_header above looks at the message's own headers. This search of the raw text covers the
  // headers of the inner parts as well.
  for (const char* line : {"\r\nBcc:", "\r\nX-Evil:"}) EXPECT_EQ(msg.find(line), std::string::npos) << line;
}

TEST(BuildMime, LongHeadersAreFoldedAndReadBackWhole) {
  std::string many;
  // The ė in each display name makes it non-ASCII, so encoding and folding have to work together
  // across sixty addresses.
  for (int i = 0; i < 60; ++i) many += (i ? ", " : "") + std::string("Vardas Pavardė <vardas") + std::to_string(i) + "@example.lt>";
  std::string words, lt_words;
  while (words.size() < 1200) words += "Labas rytas ";
  while (lt_words.size() < 1200) lt_words += "Ačiū už žinią ";
  // Both texts end in a blank, which a reader may strip from the end of a header. Without it the
  // subjects can be compared exactly.
  words.pop_back();
  lt_words.pop_back();
  struct Case {
    const char* what;
    std::string to, subject;
  } cases[] = {
      {"ASCII words", "a@x.lt", words},
      {"Lithuanian words", "a@x.lt", lt_words},
      {"one ASCII run", "a@x.lt", std::string(1200, 'x')},
      {"one Lithuanian run", "a@x.lt", [] { std::string r; while (r.size() < 1200) r += "ąčę"; return r; }()},
      {"what looks like an encoded word", "a@x.lt", "Ne =?UTF-8?B?QQ==?= o tekstas"},
      // No cut is both a character's end and a multiple of 3 bytes: base64
      // words would be padded, which GMime's reader stops at.
      {"three-byte letters after one ASCII letter", "a@x.lt",
       [] { std::string r = "R"; while (r.size() < 600) r += "会议"; return r; }()},
      {"sixty recipients", many, "Tema"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string msg = mime::build_mime(c.to, "", c.subject, "Labas", "", "", {}, "", {}, {"From: Jonas <j@x.lt>"});
    expect_wire_format(msg);
    std::string head = msg.substr(0, msg.find("\r\n\r\n"));
    for (size_t pos = 0, end; pos < head.size(); pos = end + 2) {
      // For the last header line find returns npos, and min turns that into the end of the
      // headers.
      end = std::min(head.find("\r\n", pos), head.size());
      // 78 where a blank allows, else one encoded word after the field name
      EXPECT_LE(end - pos, 81u) << head.substr(pos, end - pos);
    }
    gmime_tree::Parsed p;
    gmime_tree::parse(msg, p);
    ASSERT_NE(p.msg, nullptr);
    // The subject that looks like an encoded word must come back as typed. Sent raw, a reader
    // would decode it and show a single A in its place.
    EXPECT_EQ(p.subject(), c.subject);
    InternetAddressList* to = g_mime_message_get_addresses(p.msg, GMIME_ADDRESS_TYPE_TO);
    // GMime must count as many recipients as split_addresses does, 60 for the long list, so no
    // fold or encoded name may split or join addresses.
    EXPECT_EQ(internet_address_list_length(to), int(mime::split_addresses(c.to).size()));
  }
}

// The delimiter of a multipart occurs nowhere inside it: not in a body that
// holds the very line the generator draws next, not in a nested part's
// header, which makes the writer draw again.
TEST(BuildMime, BoundariesOccurNowhereInsideTheirPart) {
  // counting(5) makes the first number drawn a 5, so this is the delimiter line that would come
  // first. The body and the attachment both hold it and must still read back whole.
  const std::string trap = "--=_selvas_0000000000000005";
  std::string msg = mime::build_mime("a@x.lt", "", "Tema", trap + "\n" + trap + "--", "", "",
                                     {{"a.txt", "text/plain", trap + "\r\n"}}, "", {}, {}, counting(5));
  gmime_tree::Parsed p;
  gmime_tree::parse(msg, p);
  ASSERT_NE(p.msg, nullptr);
  ASSERT_EQ(p.root.children.size(), 2u);
  EXPECT_EQ(p.root.children[0].body, trap + "\r\n" + trap + "--");
  EXPECT_EQ(p.root.children[1].body, trap + "\r\n");

  mime::OutPart leaf{"text/plain; charset=UTF-8", {"X-Note: --=_selvas_cal_0000000000000001"}, "a", {}, {}};
  mime::OutPart body{"multipart/alternative", {}, {}, {leaf, leaf}, "=_selvas_cal_"};
  // The first draw is 1, but both leaves carry that delimiter in their X-Note header. The writer
  // has to draw again, so the boundary ends in 2.
  std::string written = mime::write_message({"Subject: x", "MIME-Version: 1.0"}, body, counting(1));
  EXPECT_NE(written.find("boundary=\"=_selvas_cal_0000000000000002\""), std::string::npos) << written;
  gmime_tree::parse(written, p);
  ASSERT_NE(p.msg, nullptr);
  ASSERT_EQ(p.root.children.size(), 2u);
  EXPECT_EQ(p.root.children[1].body, "a");
}

TEST(BuildMime, LongFileNamesFoldOutsideQuotesAndReadBackWhole) {
  // At 135 characters the name is longer than a folded line, and its single blank is a place where
  // folding could wrongly cut it.
  const std::string ascii = std::string(90, 'n') + " " + std::string(40, 'm') + ".pdf";
  std::string lt;
  while (lt.size() < 200) lt += "sąskaita už rugsėjį ";
  lt += ".pdf";
  std::string msg = mime::build_mime("a@x.lt", "", "Tema", "x", "", "", {{ascii, "application/pdf", "1"}, {lt, "application/pdf", "2"}},
                                     "", {}, {});
  expect_wire_format(msg);
  EXPECT_NE(msg.find("\r\n name=\"" + ascii + "\""), std::string::npos) << "broken before the parameter, not inside it";
  EXPECT_NE(msg.find("\r\n filename=\"" + ascii + "\""), std::string::npos);
  gmime_tree::Parsed p;
  gmime_tree::parse(msg, p);
  ASSERT_NE(p.msg, nullptr);
  ASSERT_EQ(p.root.children.size(), 3u);
  EXPECT_EQ(p.root.children[1].filename, ascii);
  // The name is sent twice, in Content-Type and in Content-Disposition, and both copies have to
  // read back the same.
  EXPECT_EQ(p.root.children[1].type_name, ascii);
  EXPECT_EQ(p.root.children[2].filename, lt);
  EXPECT_EQ(p.root.children[2].type_name, lt);
}

// A scheme with nothing behind it is no link, while a bare www name or a mail address is one. A
// signature calls for HTML even when the body has no link, unless it is blank.
TEST(BuildMime, WhenAnHtmlAlternativeIsNeeded) {
  struct Case {
    std::string body, sig;
    bool html;
  } cases[] = {
      {"žiūrėk http://", "", false},
      {"žiūrėk http://x.lt", "", true},
      {"www.lrt.lt", "", true},
      {"rašyk a@b.lt", "", true},
      {"be nuorodų", " \n ", false},
      {"be nuorodų", "<i>J</i>", true},
  };
  for (const auto& c : cases) {
    gmime_tree::Parsed p;
    gmime_tree::parse(build(c.body, c.sig), p);
    ASSERT_NE(p.msg, nullptr);
    EXPECT_EQ(p.root.type, c.html ? "multipart/alternative" : "text/plain") << c.body;
  }
}

// Byte-exact output with a counting random source.
TEST(BuildMime, GoldenPlain) {
  // One text part needs no boundary, so the counter leaves no trace in the output. The body's LF
  // is sent as CRLF: 14 bytes become 20 base64 characters.
  std::string msg = mime::build_mime("a@x.lt", "", "Labas", "Sveiki,\nJonas", "", "", {}, "", {}, {},
                                      counting(1));
  EXPECT_EQ(msg,
            "To: a@x.lt\r\n"
            "Subject: Labas\r\n"
            "MIME-Version: 1.0\r\n"
            "Content-Type: text/plain; charset=UTF-8\r\n"
            "Content-Transfer-Encoding: base64\r\n"
            "\r\n"
            "U3ZlaWtpLA0KSm9uYXM=\r\n");
}

TEST(BuildMime, GoldenEmptyBodyWithAttachment) {
  std::string msg = mime::build_mime("", "", "", "", "", "", {{"a.txt", "text/plain", "hi"}}, "", {}, {},
                                      counting(0x10));
  // Empty To and Subject are still written, but an empty Cc is left out. The empty body keeps its
  // text part, so the attachment is the second child. The boundary is the drawn number as 16 hex
  // digits.
  EXPECT_EQ(msg,
            "To: \r\n"
            "Subject: \r\n"
            "MIME-Version: 1.0\r\n"
            "Content-Type: multipart/mixed; boundary=\"=_selvas_0000000000000010\"\r\n"
            "\r\n"
            "--=_selvas_0000000000000010\r\n"
            "Content-Type: text/plain; charset=UTF-8\r\n"
            "Content-Transfer-Encoding: base64\r\n"
            "\r\n"
            "\r\n"
            "--=_selvas_0000000000000010\r\n"
            "Content-Type: text/plain; name=\"a.txt\"\r\n"
            "Content-Disposition: attachment; filename=\"a.txt\"\r\n"
            "Content-Transfer-Encoding: base64\r\n"
            "\r\n"
            "aGk=\r\n"
            "\r\n"
            "--=_selvas_0000000000000010--\r\n");
}

TEST(BuildMime, GoldenReplyWithCcAndNamedFiles) {
  // The first name has a non-ASCII letter and quotes; the second is ASCII but holds a backslash,
  // which a quoted value would read as an escape. Both are therefore encoded, and the backslash
  // appears as %5C. The second file is empty and must still get its part.
  std::vector<OutFile> files = {{"ž \"1\".txt", "text/plain", "x"}, {"a\\b.txt", "text/plain", ""}};
  std::string msg = mime::build_mime("Jonas Žemaitis <j@x.lt>", "c@x.lt", "Ačiū", "Labas", "<m2@x>", "<m1@x>",
                                      files, "", {}, {"From: a@x.lt"}, counting(0x20));
  // In the To line only the display name is encoded; the address stays readable. The first
  // multipart takes the counter's starting number, 20 in hex.
  EXPECT_EQ(msg,
            "From: a@x.lt\r\n"
            "To: =?UTF-8?B?Sm9uYXMgxb1lbWFpdGlz?= <j@x.lt>\r\n"
            "Cc: c@x.lt\r\n"
            "Subject: =?UTF-8?B?QcSNacWr?=\r\n"
            "MIME-Version: 1.0\r\n"
            "In-Reply-To: <m2@x>\r\n"
            "References: <m1@x> <m2@x>\r\n"
            "Content-Type: multipart/mixed; boundary=\"=_selvas_0000000000000020\"\r\n"
            "\r\n"
            "--=_selvas_0000000000000020\r\n"
            "Content-Type: text/plain; charset=UTF-8\r\n"
            "Content-Transfer-Encoding: base64\r\n"
            "\r\n"
            "TGFiYXM=\r\n"
            "\r\n"
            "--=_selvas_0000000000000020\r\n"
            "Content-Type: text/plain; name=\"=?UTF-8?B?xb4gIjEiLnR4dA==?=\"\r\n"
            "Content-Disposition: attachment; filename*=UTF-8''%C5%BE%20%221%22.txt\r\n"
            "Content-Transfer-Encoding: base64\r\n"
            "\r\n"
            "eA==\r\n"
            "\r\n"
            "--=_selvas_0000000000000020\r\n"
            "Content-Type: text/plain; name=\"=?UTF-8?B?YVxiLnR4dA==?=\"\r\n"
            "Content-Disposition: attachment; filename*=UTF-8''a%5Cb.txt\r\n"
            "Content-Transfer-Encoding: base64\r\n"
            "\r\n"
            "\r\n"
            "--=_selvas_0000000000000020--\r\n");
  gmime_tree::Parsed p;
  gmime_tree::parse(msg, p);
  ASSERT_NE(p.msg, nullptr);
  ASSERT_EQ(p.root.children.size(), 3u);
  for (size_t i = 0; i < files.size(); ++i) {
    // Child 0 is the text body, so file i is found at i + 1.
    const Node& file = p.root.children[i + 1];
    EXPECT_EQ(file.filename, files[i].filename);
    EXPECT_EQ(file.body, files[i].content);
  }
}

TEST(BuildMime, GoldenSignatureWithImage) {
  std::string sig = "<p>J</p><img src=\"data:image/gif;base64,R0lGOA==\">";
  // Numbers are drawn from the inside out: abc for the image's Content-ID, abd for the alternative
  // and abe for the related part around it. The Content-ID shows eight hex digits, a boundary 16.
  std::string msg = mime::build_mime("a@x.lt", "", "S", "Tekstas", "", "", {}, sig, {}, {}, counting(0xabc));
  // The html is "<div dir="ltr">Tekstas</div><br><div class="gmail_signature"><p>J</p>"
  // "<img src="cid:sig0.00000abc@tarnbell"></div>".
  EXPECT_EQ(msg,
            "To: a@x.lt\r\n"
            "Subject: S\r\n"
            "MIME-Version: 1.0\r\n"
            "Content-Type: multipart/related; boundary=\"=_selvas_rel_0000000000000abe\"\r\n"
            "\r\n"
            "--=_selvas_rel_0000000000000abe\r\n"
            "Content-Type: multipart/alternative; boundary=\"=_selvas_alt_0000000000000abd\"\r\n"
            "\r\n"
            "--=_selvas_alt_0000000000000abd\r\n"
            "Content-Type: text/plain; charset=UTF-8\r\n"
            "Content-Transfer-Encoding: base64\r\n"
            "\r\n"
            "VGVrc3Rhcw0KDQpK\r\n"
            "\r\n"
            "--=_selvas_alt_0000000000000abd\r\n"
            "Content-Type: text/html; charset=UTF-8\r\n"
            "Content-Transfer-Encoding: base64\r\n"
            "\r\n"
            "PGRpdiBkaXI9Imx0ciI+VGVrc3RhczwvZGl2Pjxicj48ZGl2IGNsYXNzPSJnbWFpbF9zaWduYXR1\r\n"
            "cmUiPjxwPko8L3A+PGltZyBzcmM9ImNpZDpzaWcwLjAwMDAwYWJjQHRhcm5iZWxsIj48L2Rpdj4=\r\n"
            "\r\n"
            "--=_selvas_alt_0000000000000abd--\r\n"
            "\r\n"
            "--=_selvas_rel_0000000000000abe\r\n"
            "Content-Type: image/gif\r\n"
            "Content-ID: <sig0.00000abc@tarnbell>\r\n"
            "Content-Disposition: inline\r\n"
            "Content-Transfer-Encoding: base64\r\n"
            "\r\n"
            "R0lGOA==\r\n"
            "\r\n"
            "--=_selvas_rel_0000000000000abe--\r\n");
}

TEST(InlineImageJson, KeyOrderAndOptionalWidth) {
  // An ordered object keeps keys as they were inserted, so the dump shows the order of writing. A
  // missing width is written as null and not left out.
  nlohmann::ordered_json j = InlineImage{"t", "n.png", "data:image/png;base64,AA==", std::nullopt};
  EXPECT_EQ(j.dump(), R"({"token":"t","name":"n.png","data_url":"data:image/png;base64,AA==","width":null})");
  // The unknown key x is ignored on reading.
  auto back = nlohmann::json::parse(R"({"token":"t","name":"n","data_url":"d","width":12,"x":1})").get<InlineImage>();
  EXPECT_EQ(back.width, 12u);
  // A missing width reads as no value, while a missing data_url in the next check throws.
  EXPECT_FALSE(nlohmann::json::parse(R"({"token":"t","name":"n","data_url":"d"})").get<InlineImage>().width);
  EXPECT_THROW(nlohmann::json::parse(R"({"token":"t","name":"n"})").get<InlineImage>(), nlohmann::json::exception);
}

}  // namespace
