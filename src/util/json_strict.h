#pragma once
// JSON reading for files and replies whose layout is fixed: unlike the plain
// parser, a member name given twice in one object makes the text unreadable
// (nlohmann would silently keep the last one).
#include <cstddef>
#include <nlohmann/json.hpp>
#include <string_view>

#include "util/result.h"

namespace util {

// Parses `text` as one JSON value. Fails (with a short English detail) on
// malformed text, a repeated member name, a raw NUL byte, or nesting deeper
// than `max_depth`.
Result<nlohmann::json> parse_json_strict(std::string_view text, std::size_t max_depth = 64);

// Whether arrays and objects nest at most `max_depth` deep in `text`
// (brackets inside strings do not count). A cheap look before the plain
// parser, whose values are copied and written out recursively.
bool json_nesting_within(std::string_view text, std::size_t max_depth);

}  // namespace util
