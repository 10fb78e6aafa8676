#include "mime/reading.h"

#include "util/text.h"

namespace mime {

// Parameters are cut off at the first semicolon, so "TEXT/Plain; charset=x" gives "text/plain". A
// half-empty value is settled by the half that is there: "text/" is text/plain, while "/plain" and
// "image/" are application/octet-stream.
std::string read_type(std::string_view content_type, bool in_digest) {
  std::string_view value = util::text::trim_ascii(content_type.substr(0, content_type.find(';')));
  if (value.empty()) return in_digest ? "message/rfc822" : "text/plain";
  std::string lowered = util::text::ascii_lower(value);
  const size_t slash = lowered.find('/');
  if (slash == std::string::npos) return lowered == "text" ? "text/plain" : "application/octet-stream";
  std::string_view type = util::text::trim_ascii(std::string_view(lowered).substr(0, slash));
  std::string_view sub = util::text::trim_ascii(std::string_view(lowered).substr(slash + 1));
  if (type.empty()) return "application/octet-stream";
  if (sub.empty()) return type == "text" ? "text/plain" : "application/octet-stream";
  return std::string(type) + "/" + std::string(sub);
}

// The order of the tests matters: external bodies are skipped even when marked as attachments, and
// an attachment disposition outranks being the first text. The caller keeps the two flags up to
// date between calls; without that, each inline text/plain part would be taken as the body.
PartRole role_of(const PartFacts& part, bool have_plain, bool have_html) {
  const std::string_view t = part.type;
  if (t == "message/external-body") return PartRole::skipped;
  if (part.attachment_disposition || !t.starts_with("text/")) return PartRole::attachment;
  if (t == "text/plain" || t == "text/html") {
    const bool plain = t == "text/plain";
    if (!(plain ? have_plain : have_html)) return plain ? PartRole::plain_body : PartRole::html_body;
    if (part.in_alternative) return PartRole::skipped;
    return PartRole::attachment;
  }
  // A calendar with a file name is thus listed as a file, and only one without a name is the
  // invitation.
  if (part.named) return PartRole::attachment;
  if (t == "text/calendar") return PartRole::invitation;
  return PartRole::other_text;
}

// "application/x-zip" gives "priedas.zip"; "application/vnd.ms-excel" has a dot, is no plain word
// and gives "priedas".
std::string unnamed_name(std::string_view type) {
  if (type.starts_with("message/")) return "laiskas.eml";
  if (type == "text/plain") return "priedas.txt";
  if (type == "text/html") return "priedas.html";
  const size_t slash = type.rfind('/');
  std::string_view sub = slash == std::string_view::npos ? type : type.substr(slash + 1);
  if (sub.starts_with("x-")) sub.remove_prefix(2);
  const bool word = !sub.empty() && sub.size() <= 16 &&
                    sub.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-") == std::string_view::npos;
  if (type.starts_with("text/")) return word ? "priedas." + std::string(sub) : "priedas.txt";
  if (!word || sub == "octet-stream") return "priedas";
  return "priedas." + std::string(sub);
}

namespace {

// "Name:" with a name of printable ASCII other than the colon (RFC 5322).
bool is_field_line(std::string_view line) {
  // A space before the colon fails the range test, so "Dear Sir: hello" is no field. Bytes above
  // 127 fail whether char is signed (negative) or not (over 126).
  const size_t colon = line.find(':');
  if (colon == 0 || colon == std::string_view::npos) return false;
  for (size_t i = 0; i < colon; ++i)
    if (line[i] < 33 || line[i] > 126) return false;
  return true;
}

}  // namespace

namespace {

// Where a blank line must go so that a header block ends before its first
// line that is neither a field nor the continuation of one; nothing when
// the block ends as it should, or `text` has none (its first line is no
// field either). `mbox_from`: a first "From " line counts as a field.
std::optional<size_t> header_block_break(std::string_view text, bool mbox_from) {
  // For "A: 1\nHello there\n" the first line is a field, pos moves to 5, and the second line has
  // no colon, so 5 is returned.
  size_t pos = 0;
  bool first = true;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    std::string_view line = text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) return std::nullopt;  // the header block ends as it should
    // A leading blank continues a field only when there is a line before it to continue.
    const bool ok = is_field_line(line) || (!first && (line[0] == ' ' || line[0] == '\t')) ||
                    (first && mbox_from && line.starts_with("From "));
    if (!ok) {
      if (first) return std::nullopt;
      return pos;
    }
    if (end == std::string_view::npos) return std::nullopt;
    first = false;
    pos = end + 1;
  }
  return std::nullopt;
}

// The line end used just before `pos`.
std::string_view line_end_before(std::string_view text, size_t pos) {
  // `pos` is the start of a line, so the line feed is at pos - 1 and a carriage return, if there
  // is one, at pos - 2.
  return pos >= 2 && text[pos - 2] == '\r' ? "\r\n" : "\n";
}

// A line "--boundary" opening a part (white space may follow; the closing
// "--boundary--" opens none).
bool opens_part(std::string_view line, const std::vector<std::string>& boundaries) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
  // What follows the dashes must equal a boundary exactly, so "--b1--" leaves "b1--" and does not
  // match "b1".
  if (!line.starts_with("--")) return false;
  line.remove_prefix(2);
  for (const auto& b : boundaries)
    if (!b.empty() && line == b) return true;
  return false;
}

}  // namespace

// "A: 1\r\nHi there" becomes "A: 1\r\n\r\nHi there": the added line end copies the style of the
// line before it.
std::optional<std::string> with_header_end(std::string_view raw) {
  auto at = header_block_break(raw, true);
  if (!at) return std::nullopt;
  std::string out;
  out.reserve(raw.size() + 2);
  out.append(raw.substr(0, *at));
  out.append(line_end_before(raw, *at));
  out.append(raw.substr(*at));
  return out;
}

std::optional<std::string> with_part_header_ends(std::string_view raw, const std::vector<std::string>& boundaries) {
  std::optional<std::string> out;
  // How much of `raw` is already in `out`; each insertion copies from here up to its cut, and the
  // tail follows after the loop.
  size_t copied = 0;
  size_t pos = 0;
  while (pos < raw.size()) {
    size_t end = raw.find('\n', pos);
    if (end == std::string_view::npos) break;
    const size_t next = end + 1;
    if (opens_part(raw.substr(pos, end - pos), boundaries)) {
      if (auto at = header_block_break(raw.substr(next), false)) {
        if (!out) out.emplace().reserve(raw.size() + 64);
        // The break is counted from the start of the part's headers, so `next` is added to get a
        // position in `raw`.
        const size_t cut = next + *at;
        out->append(raw.substr(copied, cut - copied));
        out->append(line_end_before(raw, cut));
        copied = cut;
      }
    }
    // Goes on from the line after this one and not from the cut, so that a boundary line directly
    // following the headers is examined as well.
    pos = next;
  }
  if (out) out->append(raw.substr(copied));
  return out;
}

}  // namespace mime
