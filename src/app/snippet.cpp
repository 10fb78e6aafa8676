/*
 * Converts snippets between JSON values, setting text and structs; the list readers build on
 * read_snippet, and snippets_text writes what parse_snippets reads.
 */
#include "app/snippet.h"

namespace app {

Result<Snippet> read_snippet(const json_in::json& v) {
  TB_ASSIGN(auto obj, json_in::Object::of(v));
  TB_ASSIGN(auto name, obj.text("name"));
  TB_ASSIGN(auto body, obj.text("body"));
  return Snippet{std::move(name), std::move(body)};
}

Result<std::vector<Snippet>> read_snippets(const json_in::json& v) {
  return json_in::list<Snippet>(v, read_snippet);
}

std::optional<std::vector<Snippet>> parse_snippets(std::string_view text) {
  // Bad syntax gives a discarded value instead of an exception, so both kinds of unreadable text
  // end as nullopt.
  auto v = json_in::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (v.is_discarded()) return std::nullopt;
  auto r = read_snippets(v);
  if (!r.ok()) return std::nullopt;
  return std::move(r).value();
}

std::string snippets_text(const std::vector<Snippet>& list) {
  json_in::json a = json_in::json::array();
  for (const auto& s : list) a.push_back(s);
  // Invalid UTF-8 becomes U+FFFD here instead of making dump throw.
  return a.dump(-1, ' ', false, json_in::json::error_handler_t::replace);
}

}  // namespace app
