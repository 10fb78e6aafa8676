#pragma once
// Base64 in the two forms mail and the Gmail API use: the standard alphabet
// (MIME bodies, data URLs, inline attachment ids) and the URL-safe one.
// The decoders are strict: a foreign character, misplaced padding or
// non-zero bits after the last full byte make them fail.
#include <optional>
#include <string>
#include <string_view>

namespace mime {

std::string b64_encode(std::string_view bytes);           // standard, "=" padded
std::string b64url_encode_nopad(std::string_view bytes);  // URL-safe, no padding

// Standard alphabet; the text must be padded to a multiple of four.
std::optional<std::string> b64_decode_padded(std::string_view text);
// URL-safe alphabet ("-" and "_"), with or without "=" padding.
std::optional<std::string> b64url_decode(std::string_view text);

}  // namespace mime
