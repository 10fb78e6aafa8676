/*
 * HTML becomes text in three passes: tags are cut out and line breaks put in, entities are
 * decoded, then lines are trimmed and runs of blank ones squeezed. Decoding has to follow the tag
 * removal, so that an escaped "&lt;b&gt;" stays visible as text and is not taken for a tag. The
 * tag scan only moves forward, and returns what it has gathered when a tag or a dropped element is
 * never closed.
 */
#include "mime/html_text.h"

#include "util/text.h"

namespace mime {
namespace {

bool is_tag_name_end(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ' || c == '>'; }

struct Skipped {
  std::string_view open;
  std::string_view close;
};
constexpr Skipped kSkipped[] = {{"<style", "</style>"}, {"<script", "</script>"}, {"<head", "</head>"}};
constexpr std::string_view kBreaking[] = {"<br", "<p", "<div", "<tr", "<li"};

// One forward pass: tags out, line breaks in; the lower-cased copy has the
// same byte positions as the input.
std::string strip_tags(std::string_view html) {
  const std::string lower = util::text::ascii_lower(html);
  const std::string_view low(lower);
  std::string out;
  out.reserve(html.size() / 2);
  size_t i = 0;
  const size_t n = html.size();
  while (i < n) {
    if (html[i] != '<') {
      size_t next = html.find('<', i);
      if (next == std::string_view::npos) next = n;
      out.append(html.substr(i, next - i));
      i = next;
      continue;
    }
    bool skipped = false;
    for (const auto& s : kSkipped) {
      if (low.compare(i, s.open.size(), s.open) != 0) continue;
      size_t after = i + s.open.size();
      // The name has to end here, or "<header>" would match "<head" and lose its text.
      if (after < n && !is_tag_name_end(low[after])) continue;
      size_t close = low.find(s.close, i);
      if (close == std::string_view::npos) return out;
      i = close + s.close.size();
      skipped = true;
      break;
    }
    if (skipped) continue;
    // Closing tags begin with "</" and match none of these, so "<p>a</p><p>b</p>" gives "\na\nb".
    for (auto b : kBreaking) {
      if (low.compare(i, b.size(), b) == 0) {
        out += '\n';
        break;
      }
    }
    size_t gt = html.find('>', i);
    if (gt == std::string_view::npos) return out;
    i = gt + 1;
  }
  return out;
}

}  // namespace

// "&amp;" is decoded last so that nothing is decoded twice: "&amp;lt;" becomes "&lt;" and not "<".
std::string html_unescape(std::string_view in) {
  std::string s = util::text::replace_all(in, "&#39;", "'");
  s = util::text::replace_all(s, "&quot;", "\"");
  s = util::text::replace_all(s, "&lt;", "<");
  s = util::text::replace_all(s, "&gt;", ">");
  s = util::text::replace_all(s, "&nbsp;", " ");
  return util::text::replace_all(s, "&amp;", "&");
}

std::string html_to_text(std::string_view html) {
  const std::string plain = html_unescape(strip_tags(html));
  std::string out;
  out.reserve(plain.size());
  bool last_empty = false;
  size_t pos = 0;
  // The "<=" lets the last line through without a line end; nl is then the size, and pos passes
  // it.
  while (pos <= plain.size()) {
    size_t nl = plain.find('\n', pos);
    if (nl == std::string::npos) nl = plain.size();
    std::string_view line = util::text::trim(std::string_view(plain).substr(pos, nl - pos));
    if (!line.empty()) {
      out.append(line);
      out += '\n';
      last_empty = false;
    } else if (!last_empty) {
      out += '\n';
      last_empty = true;
    }
    pos = nl + 1;
  }
  return std::string(util::text::trim(out));
}

}  // namespace mime
