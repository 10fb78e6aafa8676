/*
 * Trims UTF-8 text by decoding it with ICU, while the comparing, lower-casing and replacing
 * functions work byte by byte and leave non-ASCII bytes as they are. The trim functions return
 * views into the caller's buffer, which must outlive them; the functions that return a string make
 * a copy.
 */
#include "gmail/text.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace gmail::text {
namespace {

// Length in bytes of the white space at the start of s.
size_t leading_ws(std::string_view s) {
  int32_t i = 0;
  const auto n = static_cast<int32_t>(s.size());
  while (i < n) {
    // next runs ahead while decoding and i follows only once the character counts as white space.
    // A leading no-break space (C2 A0) moves i from 0 to 2.
    int32_t next = i;
    UChar32 c;
    U8_NEXT(s.data(), next, n, c);
    // ICU yields a negative c for ill-formed bytes, so broken input ends the trim and is kept.
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    i = next;
  }
  return static_cast<size_t>(i);
}

// Length in bytes of s without the white space at its end.
size_t without_trailing_ws(std::string_view s) {
  int32_t i = static_cast<int32_t>(s.size());
  while (i > 0) {
    int32_t prev = i;
    UChar32 c;
    U8_PREV(s.data(), 0, prev, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    i = prev;
  }
  return static_cast<size_t>(i);
}

}  // namespace

std::string_view trim_start(std::string_view s) { return s.substr(leading_ws(s)); }
std::string_view trim_end(std::string_view s) { return s.substr(0, without_trailing_ws(s)); }
std::string_view trim(std::string_view s) { return trim_end(trim_start(s)); }

bool is_ascii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool iequals_ascii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::string replace_all(std::string_view s, std::string_view from, std::string_view to) {
  // An empty pattern would match without moving pos, and the loop would not end.
  if (from.empty()) return std::string(s);
  std::string out;
  out.reserve(s.size());
  size_t pos = 0;
  while (true) {
    size_t hit = s.find(from, pos);
    if (hit == std::string_view::npos) break;
    out.append(s.substr(pos, hit - pos));
    out.append(to);
    // The search resumes after the match, so inserted text is not searched again: "aaa" with "aa"
    // replaced by "b" gives "ba".
    pos = hit + from.size();
  }
  out.append(s.substr(pos));
  return out;
}

std::string one_line(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c == '\r' || c == '\n') c = ' ';
  return out;
}

}  // namespace gmail::text
