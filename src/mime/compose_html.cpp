/*
 * Escapes text for HTML, turns plain text into HTML with links, and finds the quoted sources of
 * img tags. linkify_html cuts the text at white space and hands each word to linkify_word, which
 * takes punctuation off both ends, asks link_target about the core and escapes every piece it
 * writes. Positions are byte offsets into the input, so pieces are cut from it unchanged.
 */
#include "mime/compose_html.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <optional>

#include "util/text.h"

namespace mime {
namespace {

// One decoded character and its byte range, end exclusive. A malformed sequence has a negative c
// but keeps its range, so its bytes are not lost.
struct Cp {
  UChar32 c;
  size_t start;
  size_t end;
};

std::vector<Cp> code_points(std::string_view s) {
  std::vector<Cp> out;
  int32_t i = 0;
  const auto n = static_cast<int32_t>(s.size());
  while (i < n) {
    int32_t start = i;
    UChar32 c;
    U8_NEXT(s.data(), i, n, c);
    out.push_back({c, static_cast<size_t>(start), static_cast<size_t>(i)});
  }
  return out;
}

bool is_trailing_punct(UChar32 c) {
  switch (c) {
    case '.': case ',': case ';': case ':': case '!': case '?': case ')': case ']': case '}':
    case 0x00BB: case '"': case '\'': case 0x201C: case 0x201D:
      return true;
    default:
      return false;
  }
}

bool is_leading_punct(UChar32 c) {
  switch (c) {
    case '(': case '[': case '{': case 0x00AB: case '"': case '\'': case 0x201E: case 0x201C:
      return true;
    default:
      return false;
  }
}

bool is_mail_char(UChar32 c) {
  if (c < 0) return false;
  if (c < 0x80) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '%' || c == '+' || c == '-' || c == '@';
  }
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  auto type = u_charType(c);
  return c >= 0xB2 && (type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER);
}

// The link target of a word's core, or nothing when it is no address.
std::optional<std::string> link_target(std::string_view core) {
  const std::string lower = util::text::ascii_lower(core);
  if ((lower.starts_with("http://") || lower.starts_with("https://")) && core.size() > 8)
    return std::string(core);
  if (lower.starts_with("www.") && core.find('.', 4) != std::string_view::npos)
    return "https://" + std::string(core);
  size_t at = core.find('@');
  if (at == std::string_view::npos || at == 0) return std::nullopt;
  if (core.find('.', at + 1) == std::string_view::npos || core.back() == '.') return std::nullopt;
  for (const auto& cp : code_points(core))
    if (!is_mail_char(cp.c)) return std::nullopt;
  return "mailto:" + std::string(core);
}

void linkify_word(std::string_view word, std::string& out) {
  auto cps = code_points(word);
  size_t tail = cps.size();
  while (tail > 0 && is_trailing_punct(cps[tail - 1].c)) --tail;
  size_t head = 0;
  while (head < tail && is_leading_punct(cps[head].c)) ++head;
  // An index behind the last character stands for the end of the word.
  auto offset = [&](size_t idx) { return idx < cps.size() ? cps[idx].start : word.size(); };
  std::string_view lead = word.substr(0, offset(head));
  std::string_view core = word.substr(offset(head), offset(tail) - offset(head));
  std::string_view trail = word.substr(offset(tail));
  out += escape_html(lead);
  if (auto target = link_target(core)) {
    out += "<a href=\"" + escape_html(*target) + "\">" + escape_html(core) + "</a>";
  } else {
    out += escape_html(core);
  }
  out += escape_html(trail);
}

}  // namespace

// The result fits element text and attributes in double quotes, as linkify_word writes them, but
// not attributes in single quotes.
std::string escape_html(std::string_view t) {
  std::string out;
  out.reserve(t.size());
  for (char c : t) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string linkify_html(std::string_view t) {
  std::string out;
  out.reserve(t.size() + t.size() / 4);
  auto cps = code_points(t);
  size_t i = 0;
  while (i < cps.size()) {
    // White space is copied as it is, line breaks included. Malformed bytes count as part of a
    // word.
    if (cps[i].c >= 0 && u_isUWhiteSpace(cps[i].c)) {
      out.append(t.substr(cps[i].start, cps[i].end - cps[i].start));
      ++i;
      continue;
    }
    size_t j = i;
    while (j < cps.size() && !(cps[j].c >= 0 && u_isUWhiteSpace(cps[j].c))) ++j;
    size_t end = j < cps.size() ? cps[j].start : t.size();
    linkify_word(t.substr(cps[i].start, end - cps[i].start), out);
    i = j;
  }
  return out;
}

// Searches a lower-cased copy but takes the values from html, so their case survives. This needs
// both to have the same length.
std::vector<ImgSrc> img_srcs(std::string_view html) {
  std::vector<ImgSrc> out;
  const std::string lower = util::text::ascii_lower(html);
  size_t pos = 0;
  while (true) {
    size_t start = lower.find("<img", pos);
    if (start == std::string::npos) break;
    size_t gt = lower.find('>', start + 4);
    size_t tag_end = gt == std::string::npos ? lower.size() : gt;
    // Set before the checks below, so that each continue moves on to the next tag.
    pos = std::max(gt == std::string::npos ? lower.size() : gt + 1, start + 4);
    std::string_view tag = std::string_view(lower).substr(start, tag_end - start);
    size_t src = tag.find("src=");
    if (src == std::string_view::npos || src + 4 >= tag.size()) continue;
    char quote = tag[src + 4];
    if (quote != '"' && quote != '\'') continue;
    size_t value_start = src + 5;
    size_t close = tag.find(quote, value_start);
    if (close == std::string_view::npos) continue;
    // The ranges come in ascending order, so replacing values from the last to the first keeps the
    // remaining offsets valid.
    out.push_back({start + value_start, start + close, std::string(html.substr(start + value_start, close - value_start))});
  }
  return out;
}

}  // namespace mime
