/*
 * Splits one unfolded line into its name, parameters and value. Quotes are followed throughout, so
 * that a colon or semicolon inside a quoted parameter separates nothing.
 */
#include "calendar/prop.h"

#include "util/text.h"

namespace calendar {

namespace {

std::string strip_quotes(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && s[b] == '"') ++b;
  while (e > b && s[e - 1] == '"') --e;
  return std::string(s.substr(b, e - b));
}

}  // namespace

// When a parameter is repeated, the first one wins.
std::optional<std::string> Prop::param(std::string_view key) const {
  for (const auto& [k, v] : params)
    if (util::text::iequals_ascii(k, key)) return v;
  return std::nullopt;
}

std::optional<Prop> parse_prop(std::string_view line) {
  bool quoted = false;
  size_t colon = std::string_view::npos;
  // Finds the colon that ends the parameters: in DTSTART;TZID="A:B":2025 it is the one after the
  // closing quote.
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '"') quoted = !quoted;
    else if (line[i] == ':' && !quoted) {
      colon = i;
      break;
    }
  }
  if (colon == std::string_view::npos) return std::nullopt;

  std::vector<std::string_view> pieces;
  std::string_view head = line.substr(0, colon);
  quoted = false;
  size_t start = 0;
  // Runs one step past the end to add the last piece, so `pieces` is never empty and front() below
  // is valid even for ":x".
  for (size_t i = 0; i <= head.size(); ++i) {
    if (i < head.size() && head[i] == '"') quoted = !quoted;
    if (i == head.size() || (head[i] == ';' && !quoted)) {
      pieces.push_back(head.substr(start, i - start));
      start = i + 1;
    }
  }

  Prop p;
  p.name = util::text::upper(util::text::trim(pieces.front()));
  for (size_t i = 1; i < pieces.size(); ++i) {
    size_t eq = pieces[i].find('=');
    if (eq == std::string_view::npos) continue;
    p.params.emplace_back(util::text::upper(util::text::trim(pieces[i].substr(0, eq))), strip_quotes(util::text::trim(pieces[i].substr(eq + 1))));
  }
  // Kept untrimmed and with its escapes; callers such as parse trim or unescape it as the property
  // requires.
  p.value = std::string(line.substr(colon + 1));
  p.raw = std::string(line);
  return p;
}

bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

}  // namespace calendar
