#include "mime/header_encode.h"

#include <algorithm>
#include <vector>

#include "mime/base64.h"
#include "util/text.h"

namespace mime {
namespace {

constexpr std::string_view kHeaderCrlf = "\r\n";

bool is_control_octet(unsigned char c) { return c < 0x20 || c == 0x7F; }

// ASCII text goes as it is, unless a reader would take part of it for an
// encoded word and show something else, or it holds control characters,
// which no header may carry as they are.
bool reads_as_written(std::string_view t) {
  for (unsigned char c : t)
    if (c >= 0x80 || (c != '\t' && is_control_octet(c))) return false;
  return t.find("=?") == std::string_view::npos;
}

// Header lines are folded before blanks to keep them within 78 characters
// where the text allows (and within 998 when it has blanks enough).
constexpr size_t kFoldAt = 78;

// RFC 2047 encoded words (UTF-8) of at most 75 characters each, joined by
// single blanks.
std::string encoded_words(std::string_view t) {
  // 45 bytes make 60 base64 characters: 72 with "=?UTF-8?B?" and "?=",
  // within the 75 a word may have. A character is never cut in two, and
  // every word but the last holds a multiple of 3 bytes: decoders that join
  // the words before decoding them (GMime's does) stop at a padding "=" and
  // lose the rest. Where no cut does both (a run of three-byte letters after
  // one ASCII letter), the word goes quoted-printable ("Q") up to a later
  // character, which needs no padding.
  constexpr size_t kChunk = 45;
  constexpr size_t kQuotedRoom = 63;  // 75 less "=?UTF-8?Q?" and "?="
  auto boundary = [&](size_t at) {
    return at >= t.size() || (static_cast<unsigned char>(t[at]) & 0xC0) != 0x80;
  };
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  size_t i = 0;
  while (i < t.size()) {
    if (!out.empty()) out += ' ';
    size_t end = std::min(t.size(), i + kChunk);
    if (end < t.size()) {
      size_t cut = end;
      while (cut > i + 1 && !(boundary(cut) && (cut - i) % 3 == 0)) --cut;
      if (cut <= i + 1) {
        std::string q;
        size_t j = i;
        while (j < t.size()) {
          size_t n = 1;
          // A broken sequence goes in pieces that fit a word.
          while (!boundary(j + n) && n < kQuotedRoom / 3) ++n;
          std::string piece;
          for (size_t k = j; k < j + n; ++k) {
            auto c = static_cast<unsigned char>(t[k]);
            if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
              piece += static_cast<char>(c);
            } else if (c == ' ') {
              piece += '_';
            } else {
              piece += '=';
              piece += kHex[c >> 4];
              piece += kHex[c & 15];
            }
          }
          if (q.size() + piece.size() > kQuotedRoom) break;
          q += piece;
          j += n;
        }
        out += "=?UTF-8?Q?" + q + "?=";
        i = j;
        continue;
      }
      end = cut;
    }
    out += "=?UTF-8?B?" + mime::b64_encode(t.substr(i, end - i)) + "?=";
    i = end;
  }
  return out;
}

// A Subject value: unchanged when ASCII and foldable, else encoded words.
}  // namespace

std::string encode_subject(std::string_view t) {
  // An ASCII subject stays as it is unless a run without blanks is too long
  // for any line; then it goes as encoded words, which can be folded.
  if (!reads_as_written(t)) return encoded_words(t);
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
  if (reads_as_written(t)) return std::string(t);
  return encoded_words(t);
}

namespace {

// A parameter value longer than this cannot stand on one line of its own.
constexpr size_t kWholeParam = 900;

std::string percent_encoded(std::string_view value) {
  static const char* kHex = "0123456789ABCDEF";
  std::string enc;
  for (unsigned char c : value) {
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
  return enc;
}

// RFC 2231: "param*=UTF-8''..." when it fits a line, else numbered pieces
// ("param*0*=UTF-8''...; param*1*=...") that the line folds between.
std::string extended_param(std::string_view param, std::string_view value) {
  const std::string enc = percent_encoded(value);
  if (enc.size() <= kWholeParam) return std::string(param) + "*=UTF-8''" + enc;
  constexpr size_t kPiece = 60;
  std::string out;
  for (size_t i = 0, n = 0; i < enc.size(); ++n) {
    size_t len = std::min(kPiece, enc.size() - i);
    if (i + len < enc.size()) {  // never inside a %XX
      if (enc[i + len - 1] == '%') len -= 1;
      else if (enc[i + len - 2] == '%') len -= 2;
    }
    if (n) out += "; ";
    out += std::string(param) + "*" + std::to_string(n) + "*=" + (n == 0 ? "UTF-8''" : "") + enc.substr(i, len);
    i += len;
  }
  return out;
}

}  // namespace

std::string filename_param(std::string_view filename) {
  bool plain = filename.size() <= kWholeParam;
  for (unsigned char c : filename)
    if (c >= 0x80 || c == '"' || c == '\\' || is_control_octet(c)) plain = false;
  if (plain) return "filename=\"" + std::string(filename) + "\"";
  return extended_param("filename", filename);
}

std::string name_param(std::string_view filename) {
  std::string value = name_param_value(filename);
  if (value.size() <= kWholeParam) return "name=\"" + value + "\"";
  return extended_param("name", filename);
}

std::string name_param_value(std::string_view filename) {
  bool needs_encoding = false;
  for (unsigned char c : filename)
    if (c == '"' || c == '\\' || is_control_octet(c)) needs_encoding = true;
  if (!needs_encoding) return encode_header(filename);
  return "=?UTF-8?B?" + mime::b64_encode(filename) + "?=";
}

}  // namespace mime
