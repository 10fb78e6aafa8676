#pragma once
// Character sets of fetched message bodies, named by the labels of the
// WHATWG Encoding Standard.
#include <optional>
#include <string>
#include <string_view>

namespace mime {

// The canonical encoding name for a label (case and surrounding ASCII white
// space ignored), or nothing for a label the standard does not know.
std::optional<std::string> encoding_for_label(std::string_view label);

bool is_valid_utf8(std::string_view bytes);

// Body bytes to UTF-8: valid UTF-8 stays as it is; anything else is decoded
// with the labelled encoding (windows-1257 when there is no known label),
// a byte order mark overriding the label; malformed sequences become U+FFFD.
// ISO-2022-JP/-KR/-CN, HZ-GB-2312, UTF-7, UTF-16 and UTF-32 are always
// decoded by their label, since their bytes are mostly valid UTF-8 that means something else.
std::string decode_text(std::string_view bytes, std::optional<std::string_view> label);

}  // namespace mime
