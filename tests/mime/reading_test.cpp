/*
 * Checks the decisions made while reading a received message: which type a part counts as, what
 * role it plays, what an unnamed attachment is called, and where a missing blank line after
 * headers is put back. The role and name tests use types in the lower-case form without parameters
 * that read_type gives. The two mending functions return an empty optional when nothing needs
 * changing, so a caller can tell that case from a mended text.
 */
#include "mime/reading.h"

#include <gtest/gtest.h>

namespace {

// The type is trimmed, lower-cased and cut at the semicolon. Without a declaration the
// surroundings decide, but a declared type wins even inside a digest. An incomplete "text" or
// "text/" still reads as plain text, whereas "image" or "/png" becomes general binary data.
TEST(ReadType, WhatAPartIsReadAs) {
  struct Case {
    const char* declared;
    bool in_digest;
    const char* type;
  } cases[] = {
      {"", false, "text/plain"},
      {"", true, "message/rfc822"},
      {"text", false, "text/plain"},
      {"TEXT; charset=utf-8", false, "text/plain"},
      {"text/", false, "text/plain"},
      {"image", false, "application/octet-stream"},
      {"/png", false, "application/octet-stream"},
      {" Text/HTML ; charset=\"utf-8\"", false, "text/html"},
      {"message/rfc822", true, "message/rfc822"},
      {"text/plain", true, "text/plain"},
  };
  for (const auto& c : cases) EXPECT_EQ(mime::read_type(c.declared, c.in_digest), c.type) << c.declared;
}

// The role depends on what was taken before: the two have_ flags say whether a plain or an HTML
// body is already chosen, so the same part can be the body first and an attachment later. A file
// name does not stop the first plain text from being the body, but it does turn a calendar or a
// diff into an attachment. The external-body row has both the attachment and the name flag set and
// is still skipped, so that type must be tested before the flags.
TEST(RoleOf, BodiesAttachmentsAndWhatIsLeftOut) {
  using R = mime::PartRole;
  struct Case {
    const char* what;
    // Filled by position: the type, then whether it is marked as an attachment, has a file name,
    // and is another rendering of the same content. The rows count on left-out flags being false.
    mime::PartFacts part;
    bool have_plain, have_html;
    R role;
  } cases[] = {
      {"first plain", {"text/plain"}, false, false, R::plain_body},
      {"first plain with a file name, shown inline", {"text/plain", false, true}, false, false, R::plain_body},
      {"plain as an attachment", {"text/plain", true, false}, false, false, R::attachment},
      {"second plain in a mixed message", {"text/plain"}, true, false, R::attachment},
      {"second plain as another rendering", {"text/plain", false, false, true}, true, false, R::skipped},
      {"first HTML after the plain", {"text/html", false, false, true}, true, false, R::html_body},
      {"inline calendar", {"text/calendar"}, true, false, R::invitation},
      {"named calendar", {"text/calendar", false, true}, true, false, R::attachment},
      {"inline diff", {"text/x-diff"}, true, false, R::other_text},
      {"named diff", {"text/x-diff", false, true}, true, false, R::attachment},
      {"picture", {"image/png"}, false, false, R::attachment},
      {"a reference to content kept elsewhere", {"message/external-body", true, true}, false, false, R::skipped},
  };
  for (const auto& c : cases) EXPECT_EQ(mime::role_of(c.part, c.have_plain, c.have_html), c.role) << c.what;
}

// A leading "x-" is dropped, so image/x-icon gives ".icon". A subtype such as vnd.ms-excel makes
// no usable extension and the name stays bare, except under text/, where ".txt" is the fallback.
TEST(UnnamedName, ByTheType) {
  struct Case {
    const char* type;
    const char* name;
  } cases[] = {
      {"application/pdf", "priedas.pdf"},      {"application/octet-stream", "priedas"},
      {"application/vnd.ms-excel", "priedas"}, {"image/x-icon", "priedas.icon"},
      {"message/rfc822", "laiskas.eml"},       {"message/global", "laiskas.eml"},
      {"text/plain", "priedas.txt"},           {"text/html", "priedas.html"},
      {"text/x-diff", "priedas.diff"},         {"text/vnd.weird+thing", "priedas.txt"},
  };
  for (const auto& c : cases) EXPECT_EQ(mime::unnamed_name(c.type), c.name) << c.type;
}

// The headers end at the first line that is neither a field nor a folded continuation, and the
// blank line goes in before it with the line ending the text already uses, "\r\n" or "\n". At
// least one field must come first: a text whose opening line is no field is left alone, even if a
// field follows it.
TEST(WithHeaderEnd, ABodyLineRightUnderTheHeaders) {
  struct Case {
    const char* raw;
    const char* mended;  // nullptr: left as it is
  } cases[] = {
      {"From: a@b.lt\r\nSubject: s\r\nPirma eilutė\r\nantra\r\n",
       "From: a@b.lt\r\nSubject: s\r\n\r\nPirma eilutė\r\nantra\r\n"},
      {"Subject: s\nkūnas be tarpo\n", "Subject: s\n\nkūnas be tarpo\n"},
      {"Subject: s\r\n\tfolded\r\n\r\nbody\r\n", nullptr},
      {"Subject: s\r\n\r\nbody\r\n", nullptr},
      {"just text, no headers\r\nSubject: s\r\n", nullptr},
      {"From someone Mon Jan 1 00:00:00 2026\nSubject: s\n\nbody\n", nullptr},
      {"Subject: only headers", nullptr},
  };
  for (const auto& c : cases) {
    auto out = mime::with_header_end(c.raw);
    if (c.mended) {
      // An empty optional must not be dereferenced, so a row that was not mended ends the test
      // here.
      ASSERT_TRUE(out) << c.raw;
      EXPECT_EQ(*out, c.mended);
    } else {
      // A returned copy equal to the input would fail too; unchanged text has to give an empty
      // result.
      EXPECT_FALSE(out) << c.raw;
    }
  }
}

// Each part's header block, found by the boundaries given: a text line right
// under a part's headers gets a blank line before it; sound parts, parts
// without headers and lines of other boundaries are left as they are.
TEST(WithPartHeaderEnds, ABodyLineRightUnderAPartsHeaders) {
  // Boundaries are given without their leading dashes, and the list is flat: "in" lies inside
  // "foo" in the second row, and parts of both are mended in one pass.
  const std::vector<std::string> b{"foo", "in"};
  // A boundary must match the whole line apart from trailing spaces: "--in " opens a part,
  // "--foobar" does not match "foo", and the closing "--foo--" opens none. The folded line " text"
  // still belongs to the headers, so the blank line goes after it.
  struct Case {
    const char* raw;
    const char* mended;  // nullptr: left as it is
  } cases[] = {
      {"H: 1\n\n--foo\nContent-Type: text/plain\nbar\n--foo--\n",
       "H: 1\n\n--foo\nContent-Type: text/plain\n\nbar\n--foo--\n"},
      {"--foo\r\nA: 1\r\n text\r\nbar\r\n--in \r\nB: 2\r\nbaz\r\n--foo--\r\n",
       "--foo\r\nA: 1\r\n text\r\n\r\nbar\r\n--in \r\nB: 2\r\n\r\nbaz\r\n--foo--\r\n"},
      {"--foo\nContent-Type: text/plain\n\nbar\n--foo--\n", nullptr},
      {"--foo\nbar\nA: 1\n--foo--\n", nullptr},
      {"--other\nContent-Type: text/plain\nbar\n", nullptr},
      {"--foo--\nA: 1\nbar\n", nullptr},
      {"--foobar\nA: 1\nbar\n", nullptr},
  };
  for (const auto& c : cases) {
    auto out = mime::with_part_header_ends(c.raw, b);
    if (c.mended) {
      ASSERT_TRUE(out) << c.raw;
      EXPECT_EQ(*out, c.mended);
    } else {
      EXPECT_FALSE(out) << c.raw;
    }
  }
}

}  // namespace
