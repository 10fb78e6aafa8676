#pragma once
// A short, stable digest of a text: for ids derived from it.
#include <string>
#include <string_view>

namespace util {

// 16 lower-case hex digits: the first 8 bytes of SHA-256 of the text.
std::string short_hash(std::string_view text);

}  // namespace util
