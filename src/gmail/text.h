#pragma once
// Small text helpers shared by the Gmail module: Unicode-aware trimming,
// ASCII case folding and plain replacement.
#include <string>
#include <string_view>

namespace gmail::text {

// Trims Unicode white space (space, tabs, line ends, no-break space, ...).
std::string_view trim(std::string_view s);
std::string_view trim_start(std::string_view s);
std::string_view trim_end(std::string_view s);

bool is_ascii(std::string_view s);
std::string ascii_lower(std::string_view s);
bool iequals_ascii(std::string_view a, std::string_view b);
bool starts_with(std::string_view s, std::string_view prefix);
bool ends_with(std::string_view s, std::string_view suffix);

std::string replace_all(std::string_view s, std::string_view from, std::string_view to);

// Header values must stay on their line: carriage returns and line feeds
// become spaces.
std::string one_line(std::string_view s);

}  // namespace gmail::text
