#pragma once
// The HTML rendering that earlier versions stored beside every plain-text
// IMAP body. Nothing stores it any more; it is kept to recognise such a
// stored copy, so that the mail is shown as the plain text it is.
#include <optional>
#include <string>
#include <string_view>

namespace mime {

// Plain text as GMime's HTML filter writes it (escaped, line breaks kept,
// links marked).
std::string text_to_html(std::string_view text);

// True when `html` is exactly the rendering of `text` above: a generated
// copy, not the sender's own HTML.
bool is_generated_html(std::string_view text, std::string_view html);

// True when the filter's link scanner could find something in the text:
// every scheme it knows ends in ':', and the bare forms start "www." or
// "ftp." (ASCII case ignored).
bool may_hold_link(std::string_view text);

// The text as the filter writes it with line breaks converted: each line
// (cut at LF) escaped and followed by "<br>", lines joined by LF, nothing
// for empty text. Characters outside printable ASCII become "&#N;"; bytes
// that are not UTF-8 are read as the filter reads them. None when the text
// may hold a link.
std::optional<std::string> unlinked_html(std::string_view text);

}  // namespace mime
