#include "mime/text_html.h"

#include <gmime/gmime.h>

#include "mime/gmime_init.h"

#include <cstdint>
#include <cstring>

namespace mime {

namespace {

char lower_char(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

void append_char_ref(std::string& out, std::uint32_t u) {
  char digits[10];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u);
  out += "&#";
  while (n) out.push_back(digits[--n]);
  out.push_back(';');
}

// One line without its LF. The filter's own UTF-8 reading: a lead byte from
// 0x80 to 0xF7 takes continuation bytes while its shifted bits ask for more
// (a stray continuation byte leads too); a byte that breaks a sequence
// starts the next one, bytes from 0xF8 are skipped; a sequence cut short
// by the line's end, or one giving U+FFFF, ends the line's output.
void append_line(std::string& out, const unsigned char* p, const unsigned char* end) {
  while (p < end) {
    // A run of printable ASCII other than the four escaped characters goes
    // out as it is.
    const unsigned char* run = p;
    while (p < end && *p >= 0x20 && *p < 0x80 && *p != '<' && *p != '>' && *p != '&' && *p != '"') ++p;
    out.append(reinterpret_cast<const char*>(run), static_cast<size_t>(p - run));
    if (p == end) return;
    unsigned char lead = *p++;
    std::uint32_t u;
  read:
    if (lead < 0x80) {
      u = lead;
    } else if (lead < 0xF8) {
      u = lead;
      std::uint32_t mask = 0x7F80;
      for (;;) {
        if (p >= end) return;
        unsigned char c = *p++;
        if ((c & 0xC0) != 0x80) {
          lead = c;
          goto read;
        }
        u = (u << 6) | (c & 0x3F);
        lead = static_cast<unsigned char>(lead << 1);
        mask <<= 5;
        if (!(lead & 0x40)) break;
      }
      u &= ~mask;
      if (u == 0xFFFF) return;
    } else {
      if (p >= end) return;
      lead = *p++;
      goto read;
    }
    switch (u) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      default:
        if (u >= 0x20 && u < 0x80)
          out.push_back(static_cast<char>(u));
        else
          append_char_ref(out, u);
    }
  }
}

}  // namespace

bool may_hold_link(std::string_view text) {
  if (text.find(':') != std::string_view::npos) return true;
  for (size_t i = text.find('.', 3); i != std::string_view::npos; i = text.find('.', i + 1)) {
    char a = lower_char(text[i - 3]), b = lower_char(text[i - 2]), c = lower_char(text[i - 1]);
    if ((a == 'w' && b == 'w' && c == 'w') || (a == 'f' && b == 't' && c == 'p')) return true;
  }
  return false;
}

std::optional<std::string> unlinked_html(std::string_view text) {
  if (may_hold_link(text)) return std::nullopt;
  std::string out;
  if (text.empty()) return out;
  out.reserve(text.size() + text.size() / 2 + 16);
  auto p = reinterpret_cast<const unsigned char*>(text.data());
  const auto end = p + text.size();
  for (;;) {
    auto lf = static_cast<const unsigned char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    append_line(out, p, lf ? lf : end);
    out += "<br>";
    if (!lf) break;
    out.push_back('\n');
    p = lf + 1;
  }
  return out;
}

std::string text_to_html(std::string_view text) {
  // Most bodies hold no link: the filter's output is then written directly,
  // at a fraction of the cost of its streams.
  if (auto html = unlinked_html(text)) return std::move(*html);
  gmime_ready();
  GMimeStream* mem = g_mime_stream_mem_new();
  GMimeStream* filtered = g_mime_stream_filter_new(mem);
  GMimeFilter* html = g_mime_filter_html_new(GMIME_FILTER_HTML_CONVERT_NL | GMIME_FILTER_HTML_CONVERT_URLS, 0);
  g_mime_stream_filter_add(GMIME_STREAM_FILTER(filtered), html);
  g_mime_stream_write(filtered, text.data(), text.size());
  g_mime_stream_flush(filtered);
  GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(mem));
  gchar* valid = g_utf8_make_valid(reinterpret_cast<const char*>(bytes->data), static_cast<gssize>(bytes->len));
  std::string out(valid);
  g_free(valid);
  g_object_unref(html);
  g_object_unref(filtered);
  g_object_unref(mem);
  return out;
}

bool is_generated_html(std::string_view text, std::string_view html) {
  // The rendering is never shorter than the text: a cheap test first.
  if (html.empty() || html.size() < text.size()) return false;
  return html == text_to_html(text);
}

}  // namespace mime
