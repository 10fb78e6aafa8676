#pragma once
// Unicode-aware helpers for setting values.
#include <string>
#include <string_view>

namespace app {

// Removes leading and trailing white space (every Unicode white-space
// character). Invalid UTF-8 is left as it is.
std::string trim(std::string_view s);
std::string to_upper(std::string_view s);
std::string to_lower(std::string_view s);

}  // namespace app
