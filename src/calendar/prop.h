#pragma once
// One content line of an iCalendar text: name, parameters and value.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace calendar {

struct Prop {
  std::string name;                                         // trimmed, upper-cased
  std::vector<std::pair<std::string, std::string>> params;  // key upper-cased; value unquoted; duplicates kept
  std::string value;                                        // after the colon, untouched
  std::string raw;                                          // the whole unfolded line

  // The value of the first parameter with this key (ASCII case ignored).
  std::optional<std::string> param(std::string_view key) const;
};

// Nothing when the line has no colon outside double quotes.
std::optional<Prop> parse_prop(std::string_view line);

bool contains(std::string_view s, std::string_view part);

}  // namespace calendar
