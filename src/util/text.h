#pragma once
// Text helpers shared by every module: trimming, case folding, replacement.
#include <string>
#include <string_view>
#include <vector>

namespace util::text {

// Trims Unicode white space (space, tabs, line ends, no-break space, ...).
// Bytes that are not UTF-8 end the trimmed run and are kept.
std::string_view trim(std::string_view s);
std::string_view trim_start(std::string_view s);
std::string_view trim_end(std::string_view s);

// Trims ASCII white space only (space, tab, CR, LF, FF, VT): for texts that
// are ASCII by nature (host and user names, protocol tokens).
std::string_view trim_ascii(std::string_view s);

bool is_ascii(std::string_view s);
std::string ascii_lower(std::string_view s);
bool iequals_ascii(std::string_view a, std::string_view b);

// Full Unicode case mapping (root locale); ASCII takes a fast path.
std::string lower(std::string_view s);
std::string upper(std::string_view s);

std::string replace_all(std::string_view s, std::string_view from, std::string_view to);

// Header values must stay on their line: carriage returns and line feeds
// become spaces.
std::string one_line(std::string_view s);

// The lines of a text: split at "\n", a "\r" before it belongs to the break,
// a break at the very end opens no further line.
std::vector<std::string_view> lines(std::string_view text);

}  // namespace util::text
