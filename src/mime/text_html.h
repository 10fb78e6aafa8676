#pragma once
// Plain text bodies as HTML without GMime's filter streams, byte for byte
// what mime::text_to_html has the filter write for text it could not link.
#include <optional>
#include <string>
#include <string_view>

namespace mime {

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
