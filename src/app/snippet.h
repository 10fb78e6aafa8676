#pragma once
// A named text: a signature (HTML body) or a template (plain text).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/json_in.h"
#include "util/result.h"

namespace app {

struct Snippet {
  std::string name;
  std::string body;

  bool operator==(const Snippet&) const = default;
};

// Reads one object: `name` and `body` required strings, other members ignored.
Result<Snippet> read_snippet(const json_in::json& v);
// Reads an array of snippets; one bad entry makes the whole list unreadable.
Result<std::vector<Snippet>> read_snippets(const json_in::json& v);
// The list stored as setting text; nothing when the text is not such a list.
std::optional<std::vector<Snippet>> parse_snippets(std::string_view text);
// Compact JSON text of the list, members `name` then `body`.
std::string snippets_text(const std::vector<Snippet>& list);

template <class Json>
void to_json(Json& j, const Snippet& s) {
  j = Json::object();
  j["name"] = s.name;
  j["body"] = s.body;
}

}  // namespace app
