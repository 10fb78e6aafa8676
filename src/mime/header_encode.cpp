#include "mime/header_encode.h"

#include <algorithm>
#include <vector>

#include "gmail/base64.h"
#include "gmail/text.h"

namespace mime {
namespace {

constexpr std::string_view kHeaderCrlf = "\r\n";

bool is_control_octet(unsigned char c) { return c < 0x20 || c == 0x7F; }

// Header lines are folded before blanks to keep them within 78 characters
// where the text allows (and within 998 when it has blanks enough).
constexpr size_t kFoldAt = 78;

// RFC 2047 encoded words (UTF-8, base64) of at most 75 characters each,
// joined by single blanks.
std::string encoded_words(std::string_view t) {
  // 45 bytes make 60 base64 characters: 72 with "=?UTF-8?B?" and "?=",
  // within the 75 a word may have. A character is never cut in two, and a
  // word holds a multiple of 3 bytes where it can: decoders that join the
  // words before decoding them (GMime's does) stop at a padding "=".
  constexpr size_t kChunk = 45;
  auto boundary = [&](size_t at) {
    return at >= t.size() || (static_cast<unsigned char>(t[at]) & 0xC0) != 0x80;
  };
  std::string out;
  size_t i = 0;
  while (i < t.size()) {
    size_t end = std::min(t.size(), i + kChunk);
    if (end < t.size()) {
      size_t cut = end;
      while (cut > i + 1 && !(boundary(cut) && (cut - i) % 3 == 0)) --cut;
      if (cut > i + 1) {
        end = cut;
      } else {
        while (end > i + 1 && !boundary(end)) --end;
      }
    }
    if (!out.empty()) out += ' ';
    out += "=?UTF-8?B?" + gmail::b64_encode(t.substr(i, end - i)) + "?=";
    i = end;
  }
  return out;
}

// A Subject value: unchanged when ASCII and foldable, else encoded words.
}  // namespace

std::string encode_subject(std::string_view t) {
  // An ASCII subject stays as it is unless a run without blanks is too long
  // for any line; then it goes as encoded words, which can be folded.
  if (!gmail::text::is_ascii(t)) return encoded_words(t);
  size_t run = 0;
  for (char c : t) {
    run = (c == ' ' || c == '\t') ? 0 : run + 1;
    if (run > kFoldAt) return encoded_words(t);
  }
  return std::string(t);
}

namespace {

std::string fold_line(std::string_view line, bool keep_quoted) {
  // Lines are broken before a blank, so that each continuation starts with
  // it: at the last blank where the line still fits, else at the next one.
  // Never right after the field name, never where a blank follows, and in
  // a structured field never inside a quoted string.
  std::vector<bool> quoted(line.size(), false);
  if (keep_quoted) {
    bool in = false;
    for (size_t i = 0; i < line.size(); ++i) {
      if (in && line[i] == '\\') {
        quoted[i] = true;
        if (++i < line.size()) quoted[i] = true;
        continue;
      }
      if (line[i] == '"') in = !in;
      quoted[i] = in;
    }
  }
  auto blank = [&](size_t i) { return line[i] == ' ' || line[i] == '\t'; };
  size_t colon = line.find(':');
  size_t first = colon == std::string_view::npos ? 1 : colon + 2;
  std::string out;
  size_t start = 0;  // of the current output line within `line`
  while (line.size() - start > kFoldAt) {
    size_t best = std::string_view::npos;
    for (size_t i = std::max(start + 1, first); i + 1 < line.size(); ++i) {
      if (!blank(i) || blank(i - 1) || blank(i + 1) || quoted[i]) continue;
      if (i - start <= kFoldAt) {
        best = i;
        continue;
      }
      if (best == std::string_view::npos) best = i;
      break;
    }
    if (best == std::string_view::npos) break;
    out.append(line.substr(start, best - start));
    out += kHeaderCrlf;
    start = best;
  }
  out.append(line.substr(start));
  return out;
}

}  // namespace

std::string fold_header(std::string_view line) { return fold_line(line, false); }

std::string fold_structured(std::string_view line) { return fold_line(line, true); }

std::string encode_header(std::string_view t) {
  if (gmail::text::is_ascii(t)) return std::string(t);
  return encoded_words(t);
}

std::string filename_param(std::string_view filename) {
  bool plain = true;
  for (unsigned char c : filename)
    if (c >= 0x80 || c == '"' || c == '\\' || is_control_octet(c)) plain = false;
  if (plain) return "filename=\"" + std::string(filename) + "\"";
  std::string enc;
  static const char* kHex = "0123456789ABCDEF";
  for (unsigned char c : filename) {
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                c == '.' || c == '_' || c == '~';
    if (keep) {
      enc += static_cast<char>(c);
    } else {
      enc += '%';
      enc += kHex[c >> 4];
      enc += kHex[c & 15];
    }
  }
  return "filename*=UTF-8''" + enc;
}

std::string name_param_value(std::string_view filename) {
  bool needs_encoding = false;
  for (unsigned char c : filename)
    if (c == '"' || c == '\\' || is_control_octet(c)) needs_encoding = true;
  if (!needs_encoding) return encode_header(filename);
  return "=?UTF-8?B?" + gmail::b64_encode(filename) + "?=";
}

}  // namespace mime
