/*
 * Prepares text on its way into prompts and out of answers. For prompts, thread_as_text and
 * mail_lines lay out stored messages, passing the mail's own text through inert so that only the
 * marks added here act as structure. For answers, json_slice cuts out the JSON, plain_text removes
 * Markdown marks and the shortening functions limit the length. They all measure through
 * cut_chars, so a cut falls between characters, not inside one.
 */
#include "ai/text.h"

#include <unicode/utf8.h>

#include <algorithm>

#include "util/text.h"
#include "util/fmt.h"

namespace ai {
namespace {
using util::text::replace_all;
using util::text::trim;
using util::text::trim_start;

// The byte length of the first `n` characters of `s` (all of it when shorter),
// and whether anything is left after them.
struct Cut {
  std::size_t bytes;
  bool more;
};

// Steps over one UTF-8 character at a time: for "Šaltis" and n = 2 it returns 3 bytes, two for "Š"
// and one for "a", with `more` set. Offsets are int32_t, so the text must fit that range.
Cut cut_chars(std::string_view s, std::size_t n) {
  const auto len = static_cast<int32_t>(s.size());
  int32_t i = 0;
  for (std::size_t count = 0; count < n && i < len; ++count) U8_FWD_1(s.data(), i, len);
  return {static_cast<std::size_t>(i), i < len};
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out.append(sep);
    out.append(parts[i]);
  }
  return out;
}

}  // namespace

// Words around the JSON fall away: `Result: {"a": 1} done` gives `{"a": 1}`. For "} {" the last
// close comes before the first open, which is an error.
Result<std::string> json_slice(std::string_view text, char open, char close) {
  const std::size_t first = text.find(open);
  const std::size_t last = text.rfind(close);
  if (first == std::string_view::npos || last == std::string_view::npos || last <= first)
    return err("AI grąžino netinkamą atsakymą");
  return std::string(text.substr(first, last - first + 1));
}

std::string plain_text(std::string_view text) {
  std::vector<std::string> out;
  for (std::string_view line : lines(text)) {
    std::string_view s = line;
    std::string_view lead = trim_start(line);
    if (lead.starts_with("#")) {
      // A line of only "#" has no other character to find; the min turns npos into the full length
      // and leaves an empty line.
      lead.remove_prefix(std::min(lead.find_first_not_of('#'), lead.size()));
      s = trim_start(lead);
    }
    std::string l;
    // Tested after the heading marks are gone and before "**" is removed, so "* **Sum**" becomes
    // "- Sum". A bullet loses its indentation, other lines keep theirs.
    if (std::string_view t = trim_start(s); t.starts_with("* "))
      l = "- " + std::string(t.substr(2));
    else
      l = std::string(s);
    l = replace_all(l, "**", "");
    l = replace_all(l, "__", "");
    l = replace_all(l, "`", "");
    out.push_back(std::move(l));
  }
  return std::string(util::text::trim(join(out, "\n")));
}

// The marker comes on top of the `n` characters, so a shortened text is longer than `n`.
std::string truncate(std::string_view text, std::size_t n) {
  const Cut c = cut_chars(text, n);
  if (!c.more) return std::string(text);
  return std::string(text.substr(0, c.bytes)) + "\n[...sutrumpinta]";
}

std::string first_chars(std::string_view text, std::size_t n) {
  return std::string(text.substr(0, cut_chars(text, n).bytes));
}

// Compares whole items, so "DRAFT" is not found in "DRAFTS,INBOX". Blanks around commas are not
// trimmed.
bool has_label(std::string_view labels, std::string_view label) {
  while (true) {
    const std::size_t comma = labels.find(',');
    if (labels.substr(0, comma) == label) return true;
    if (comma == std::string_view::npos) return false;
    labels.remove_prefix(comma + 1);
  }
}

// Stops at the first match, so a reply written below the quoted part is dropped too, and a body
// that starts with a quote gives an empty text.
std::string strip_quoted(std::string_view body) {
  std::vector<std::string> kept;
  for (std::string_view line : lines(body)) {
    std::string_view t = util::text::trim(line);
    if (t.starts_with(">")) break;
    const std::string l = util::text::lower(t);
    // The line is already lowered, so these patterns must be in lower case. "on " needs "wrote:"
    // at the end of the same line, which keeps ordinary sentences that start with "On".
    if ((l.starts_with("on ") && l.ends_with("wrote:")) || l.ends_with("rašė:") ||
        l.starts_with("-----original message") || l.starts_with("---------- persiųstas") ||
        l.starts_with("---------- forwarded"))
      break;
    kept.emplace_back(line);
  }
  return std::string(util::text::trim(join(kept, "\n")));
}

namespace {

// Changes only A to Z, leaving the bytes of multi-byte characters as they are.
char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool blank(char c) { return c == ' ' || c == '\t'; }

// The length of a prompt tag's opening "<" ... name at `at`, or 0.
std::size_t tag_at(std::string_view t, std::size_t at) {
  std::size_t i = at + 1;
  while (i < t.size() && blank(t[i])) ++i;
  if (i < t.size() && t[i] == '/') ++i;
  while (i < t.size() && blank(t[i])) ++i;
  for (std::string_view name : {"laiskas", "juodrastis", "tekstas"}) {
    // `i` is at most the size, so the subtraction cannot wrap, and the check keeps the comparison
    // below inside the text.
    if (t.size() - i < name.size()) continue;
    bool same = true;
    for (std::size_t k = 0; k < name.size() && same; ++k) same = lower_ascii(t[i + k]) == name[k];
    // For "<laiskas>" this is 8, the "<" and seven letters. What follows the name is not looked
    // at.
    if (same) return i + name.size() - at;
  }
  return 0;
}

bool header_like(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && blank(line[i])) ++i;
  std::string_view t = line.substr(i);
  if (t.starts_with("===") || t.starts_with("[")) return true;
  // "AŠ" in any case ("Š" is C5 A0, "š" C5 A1), then blanks and ":".
  if (t.size() < 4 || lower_ascii(t[0]) != 'a' || t[1] != '\xC5' || (t[2] != '\xA0' && t[2] != '\xA1')) return false;
  // "AŠ" takes three bytes, one for "A" and two for "Š", so the search for ":" starts at 3.
  std::size_t k = 3;
  while (k < t.size() && blank(t[k])) ++k;
  return k < t.size() && t[k] == ':';
}

}  // namespace

// Works byte by byte, which suits UTF-8 because "<" and a newline never occur inside a longer
// character. The start of the text counts as a line start, so "[x]" becomes "› [x]".
std::string inert(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 16);
  bool line_start = true;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (line_start) {
      std::size_t end = text.find('\n', i);
      if (header_like(text.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i)))
        out += "\u203A ";
      line_start = false;
    }
    const char c = text[i];
    // Only the "<" is replaced and the rest is copied on: "<tekstas>" becomes "‹tekstas>".
    if (c == '<' && tag_at(text, i) > 0) {
      out += "\u2039";
    } else {
      out += c;
    }
    if (c == '\n') line_start = true;
  }
  return out;
}

// Each newline or carriage return becomes its own space, so "a\r\nb" has two spaces between the
// letters.
std::string one_line_bounded(std::string_view text, std::size_t n) {
  std::string flat(util::text::trim(text));
  for (char& c : flat)
    if (c == '\n' || c == '\r') c = ' ';
  return first_chars(flat, n);
}

std::string thread_as_text(const std::vector<db::Message>& messages) {
  // With 12 messages it starts at index 2; the size test keeps the unsigned subtraction from
  // wrapping in short threads.
  const std::size_t from = messages.size() > 10 ? messages.size() - 10 : 0;
  std::vector<std::string> blocks;
  for (std::size_t i = from; i < messages.size(); ++i) {
    const db::Message& m = messages[i];
    blocks.push_back(util::fmt("<laiskas>\nNuo: {}\nKam: {}\nData: {}\nTema: {}\n\n{}\n</laiskas>", inert(m.from_addr),
                               inert(m.to_addr), inert(m.date), inert(m.subject), truncate(inert(m.body_text), 6000)));
  }
  return join(blocks, "\n\n");
}

std::string mail_lines(const std::vector<db::Message>& messages, std::size_t n) {
  std::vector<std::string> out;
  for (const db::Message& m : messages) {
    // Quoted history goes before the cut, so the `n` characters are spent on what the sender wrote
    // above it.
    const std::string body = strip_quoted(m.body_text);
    std::string text = body.substr(0, cut_chars(body, n).bytes);
    for (char& c : text)
      if (c == '\n' || c == '\r') c = ' ';
    out.push_back(util::fmt("{} | Nuo: {} | Kam: {} | Tema: {} | {}", m.thread_id, inert(m.from_addr),
                            inert(m.to_addr), inert(one_line_bounded(m.subject, 500)), inert(text)));
  }
  return join(out, "\n");
}

}  // namespace ai
