/*
 * Text helpers over UTF-8 bytes. Trimming and line splitting return views into the caller's text,
 * which must outlive them; case mapping and replacement build new strings. ICU is used for Unicode
 * white space and for case mapping of text that is not pure ASCII, while the ASCII helpers look at
 * single bytes.
 */
#include "util/text.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace util::text {
namespace {

// Length in bytes of the white space at the start of s.
size_t leading_ws(std::string_view s) {
  int32_t i = 0;
  const auto n = static_cast<int32_t>(s.size());
  while (i < n) {
    int32_t next = i;
    UChar32 c;
    // U8_NEXT moves next past a whole character, and i follows only once that character proves
    // blank. A no-break space (C2 A0) is thus dropped as two bytes, never split.
    U8_NEXT(s.data(), next, n, c);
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
    // Steps back one whole character, not one byte; c is negative for malformed bytes, which stops
    // the trimming.
    U8_PREV(s.data(), 0, prev, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    i = prev;
  }
  return static_cast<size_t>(i);
}

char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string_view trim_start(std::string_view s) { return s.substr(leading_ws(s)); }
std::string_view trim_end(std::string_view s) { return s.substr(0, without_trailing_ws(s)); }
std::string_view trim(std::string_view s) { return trim_end(trim_start(s)); }

std::string_view trim_ascii(std::string_view s) {
  constexpr std::string_view kBlank = " \t\r\n\f\v";
  const size_t a = s.find_first_not_of(kBlank);
  if (a == std::string_view::npos) return {};
  // A non-blank character exists here, so the second search cannot fail: for " ab " a is 1, the
  // last is 2, and the length is 2.
  return s.substr(a, s.find_last_not_of(kBlank) - a + 1);
}

bool is_ascii(std::string_view s) {
  // Read as unsigned because a plain char may be signed, and bytes from 0x80 up would then compare
  // as negative.
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = fold(c);
  return out;
}

bool iequals_ascii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

std::string lower(std::string_view s) {
  if (is_ascii(s)) return ascii_lower(s);
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

std::string upper(std::string_view s) {
  std::string out;
  if (is_ascii(s)) {
    out.assign(s);
    for (char& c : out)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
  }
  // The result can differ in length from the input: "ß" becomes "SS".
  icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())))
      .toUpper(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

std::string replace_all(std::string_view s, std::string_view from, std::string_view to) {
  // An empty pattern matches everywhere without advancing pos, so the loop below would never end.
  if (from.empty()) return std::string(s);
  std::string out;
  out.reserve(s.size());
  size_t pos = 0;
  while (true) {
    size_t hit = s.find(from, pos);
    if (hit == std::string_view::npos) break;
    out.append(s.substr(pos, hit - pos));
    out.append(to);
    // Continues after the match in the source, so inserted text is not searched again: "aaa" with
    // "aa" replaced by "a" gives "aa".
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

std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t pos = 0;
  // Empty text gives no lines; "a\r\n\nb" gives "a", "" and "b".
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    if (nl == std::string_view::npos) {
      // A last line without "\n" keeps a trailing "\r", as there is no break for it to belong to.
      out.push_back(text.substr(pos));
      break;
    }
    std::string_view line = text.substr(pos, nl - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    pos = nl + 1;
  }
  return out;
}

}  // namespace util::text
