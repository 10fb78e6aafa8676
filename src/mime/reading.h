#pragma once
// The rules for reading a received message, the same for every provider:
// the type a part is read as, which part is the body and which parts are
// attachments, what an unnamed attachment is called, and how far the walk
// over the parts goes.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mime {

struct ReadLimits {
  int max_depth = 32;    // parts nested deeper are not looked at
  int max_parts = 2000;  // parts after this many are not looked at
};
inline constexpr ReadLimits kReadLimits{};

// "type/subtype", ASCII lower-cased, of a Content-Type header value: a part
// without one is text/plain, or message/rfc822 as a member of a digest
// (RFC 2046); "text" without a subtype is text/plain (RFC 2045); any other
// value without a subtype is application/octet-stream.
std::string read_type(std::string_view content_type, bool in_digest);

// A part as the walk meets it.
struct PartFacts {
  std::string_view type;                // read_type's answer
  bool attachment_disposition = false;  // Content-Disposition: attachment
  bool named = false;                   // a file name in either parameter
  bool in_alternative = false;          // a child of multipart/alternative
};

enum class PartRole {
  plain_body,  // the message's text
  html_body,   // the message's HTML
  invitation,  // an inline calendar, read as the message's invitation
  other_text,  // inline text of another kind: listed after the other
               // attachments, its text the body when there is none
  attachment,  // listed as a file
  skipped,     // another rendering of a body already found, or a reference
               // to content kept elsewhere (message/external-body)
};

// The role of a leaf part (not a multipart, not an attached message), given
// whether the walk has found the plain and the HTML body already. A plain or
// HTML part shown inline is the body even when it carries a file name; once
// a body is found, a further text of the same kind is an attachment, except
// as another rendering inside multipart/alternative.
PartRole role_of(const PartFacts& part, bool have_plain, bool have_html);

// The file name of an attachment that names none: "laiskas.eml" for an
// attached message, "priedas.txt" and "priedas.html" for text, else
// "priedas." and the subtype without its "x-" when that is a short plain
// word, else "priedas" (application/octet-stream among them).
std::string unnamed_name(std::string_view type);

// Appended to the text of a multipart message whose closing boundary is
// missing: what arrived is shown, and that it may be cut short is said.
inline constexpr std::string_view kCutShortNotice = "\n\n[Laiškas gali būti nepilnas: jo pabaigos žymė nerasta.]";

// The raw message with a blank line put before the first line of its header
// block that is neither a header field nor the continuation of one, so that
// the line is read as the body's; nothing when the header block is sound or
// the message has none (its first line is no header field either).
std::optional<std::string> with_header_end(std::string_view raw);

// The same for the header block of every part that a line "--boundary" of
// one of `boundaries` opens: a part whose first body line follows its
// headers with no blank line keeps that line as its content.
std::optional<std::string> with_part_header_ends(std::string_view raw, const std::vector<std::string>& boundaries);

}  // namespace mime
