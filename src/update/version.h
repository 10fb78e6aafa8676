#pragma once
// Version texts of the program and of offered updates, read as lists of
// numbers and compared position by position.
#include <cstdint>
#include <string_view>
#include <vector>

namespace update {

// "v1.2.3" -> 1, 2, 3. Blanks around the text and leading lower-case "v"s are
// dropped; the rest is split at "."; a piece that is not a plain decimal
// number (an optional "+" allowed) or does not fit 64 bits reads as 0. Never
// empty: "" reads as the single number 0.
std::vector<std::uint64_t> parse(std::string_view version);

// Whether `candidate` is newer than `reference`: the first differing number
// decides; when one list is a prefix of the other, the longer one is newer.
bool is_newer(std::string_view candidate, std::string_view reference);

}  // namespace update
