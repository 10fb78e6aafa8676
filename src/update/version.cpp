/*
 * Splits a version text into numbers and compares two such lists from the left. Both sides go
 * through the same parse, so a malformed piece counts as 0 instead of failing.
 */
#include "update/version.h"

#include <limits>
#include <string>

#include "util/text.h"

namespace update {
namespace {

std::uint64_t piece_number(std::string_view piece) {
  if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
  if (piece.empty()) return 0;
  std::uint64_t n = 0;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  for (char c : piece) {
    if (c < '0' || c > '9') return 0;
    auto d = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, since unsigned arithmetic wraps silently: n * 10 + d fits exactly
    // when n <= (kMax - d) / 10.
    if (n > (kMax - d) / 10) return 0;
    n = n * 10 + d;
  }
  return n;
}

}  // namespace

std::vector<std::uint64_t> parse(std::string_view version) {
  std::string text(util::text::trim(version));
  std::string_view rest = text;
  while (!rest.empty() && rest.front() == 'v') rest.remove_prefix(1);
  std::vector<std::uint64_t> out;
  for (;;) {
    auto dot = rest.find('.');
    out.push_back(piece_number(rest.substr(0, dot)));
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  return out;
}

bool is_newer(std::string_view candidate, std::string_view reference) {
  auto a = parse(candidate);
  auto b = parse(reference);
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
    if (a[i] != b[i]) return a[i] > b[i];
  // "1.2.0" is therefore newer than "1.2", though its extra number is 0.
  return a.size() > b.size();
}

}  // namespace update
