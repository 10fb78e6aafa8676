/*
 * Turns a draft (addresses, subject, plain text, signature, images, attachments) into the raw text
 * of a mail message with CRLF line ends. build_mime cleans and folds the headers, then appends the
 * part made by build_body, then the attachments. build_body derives HTML from the plain text, and
 * its result begins with its own Content-Type header, which decides how the pieces may be joined.
 * Boundaries and content ids are drawn through one Draw, so with a fixed random function the
 * output depends on the order of the draws: the mixed boundary, the content ids, then the
 * alternative and the related boundary. The remaining functions escape, encode or split single
 * values for headers and HTML.
 */
#include "gmail/mime.h"

#include <openssl/rand.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdio>
#include <random>

#include "gmail/base64.h"
#include "gmail/html_text.h"
#include "gmail/text.h"

namespace gmail {
namespace {

constexpr std::string_view kCrlf = "\r\n";
// build_body writes this same tag as a literal before the signature and then searches for it here,
// so the two must stay identical.
constexpr std::string_view kSignatureOpen = "<div class=\"gmail_signature\">";

// RAND_bytes gives 1 on success; otherwise the number comes from a generator of the calling
// thread, seeded once.
uint64_t system_random() {
  uint64_t v = 0;
  if (RAND_bytes(reinterpret_cast<unsigned char*>(&v), sizeof v) == 1) return v;
  thread_local std::mt19937_64 fallback{std::random_device{}()};
  return fallback();
}

// Pads with zeros to `digits`, so hex(0x2f, 8) is "0000002f". The buffer holds the 16 digits of
// the largest value and the closing null, so `digits` must not exceed 16.
std::string hex(uint64_t v, int digits) {
  char buf[17];
  std::snprintf(buf, sizeof buf, "%0*llx", digits, static_cast<unsigned long long>(v));
  return buf;
}

// Holds a reference to the random function, which must outlive it. An empty function means
// system_random.
struct Draw {
  const RandomFn& fn;
  uint64_t next() const { return fn ? fn() : system_random(); }
  std::string boundary(std::string_view prefix) const { return std::string(prefix) + hex(next(), 16); }
  // The mask keeps the low 32 bits, so the number fits its 8 digits: counter 0 and a draw of
  // 0x1234 begin the id with "sig0.00001234".
  std::string content_id(int counter) const {
    return "sig" + std::to_string(counter) + "." + hex(next() & 0xFFFFFFFFu, 8) + "@tarnbell";
  }
};

bool is_control(unsigned char c) { return c < 0x20 || c == 0x7F; }

// The name= parameter: a quoted string unless it would need escaping, in
// which case it is written as an encoded word.
std::string name_param_value(std::string_view filename) {
  bool needs_encoding = false;
  for (unsigned char c : filename)
    if (c == '"' || c == '\\' || is_control(c)) needs_encoding = true;
  // Non-ASCII names without quotes, backslashes or control characters also come here and leave as
  // encoded words.
  if (!needs_encoding) return encode_header(filename);
  return "=?UTF-8?B?" + b64_encode(filename) + "?=";
}

// ---- linkify ----

struct Cp {
  // A code point, negative for ill-formed bytes, with its byte range in the source; `end` is
  // exclusive.
  UChar32 c;
  size_t start;
  size_t end;
};

// U8_NEXT moves `i` past at least one byte even on ill-formed input, so the loop ends and the
// ranges cover the text without gaps: "aš" gives [0,1) and [1,3). The 32-bit index limits the
// input to less than 2 GiB.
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

// U+201C is in this set and in the leading one, because it closes quotations in some languages and
// opens them in others.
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
  // Ill-formed bytes have a negative code point and must not reach the ICU lookups below.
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
  // Lowered just for the prefix tests; the target keeps the letters as typed.
  const std::string lower = text::ascii_lower(core);
  if ((text::starts_with(lower, "http://") || text::starts_with(lower, "https://")) && core.size() > 8)
    return std::string(core);
  if (text::starts_with(lower, "www.") && core.find('.', 4) != std::string_view::npos)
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
  // Turns a code point index into a byte offset; the index one past the last gives the end of the
  // word.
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

// ---- the body ----

struct Related {
  // Written without angle brackets or "cid:"; related_group and extract_data_images add what their
  // places need.
  std::string content_id;
  std::string mime_type;
  std::string bytes;
};

// Turns data: image sources into cid: references, from the last to the first.
std::vector<Related> extract_data_images(std::string& html, const Draw& draw) {
  std::vector<Related> related;
  auto srcs = img_srcs(html);
  int counter = 0;
  // The offsets were taken before any replacement. Going backwards keeps those of the earlier
  // images valid while the text behind them changes length. The counter also advances for skipped
  // images, so ids may have gaps.
  for (auto it = srcs.rbegin(); it != srcs.rend(); ++it, ++counter) {
    const std::string& v = it->value;
    if (!text::starts_with(v, "data:")) continue;
    size_t comma = v.find(',');
    if (comma == std::string::npos) continue;
    // For "data:image/png;base64,AAAA" the comma is at 21, so the head is "image/png;base64", and
    // dropping the 7 characters of ";base64" leaves "image/png".
    std::string_view head = std::string_view(v).substr(5, comma - 5);
    if (!text::ends_with(head, ";base64")) continue;
    std::string mime_type = text::one_line(head.substr(0, head.size() - 7));
    auto bytes = b64_decode_padded(text::trim(std::string_view(v).substr(comma + 1)));
    // An image that does not decode keeps its data: source in the HTML and gets no part.
    if (!bytes) continue;
    std::string cid = draw.content_id(counter);
    html.replace(it->start, it->end - it->start, "cid:" + cid);
    related.push_back({cid, std::move(mime_type), std::move(*bytes)});
  }
  return related;
}

// The plain text goes first and the HTML last, since readers show the last alternative they can
// handle.
std::string alternative(std::string_view plain, std::string_view html, const Draw& draw) {
  std::string b = draw.boundary("=_selvas_alt_");
  std::string out;
  out += "Content-Type: multipart/alternative; boundary=\"" + b + "\"\r\n";
  out += kCrlf;
  out += "--" + b + "\r\n";
  // body_part brings its own headers and ends with a line break, so the next boundary starts on a
  // new line.
  out += body_part(plain);
  out += "--" + b + "\r\n";
  out += "Content-Type: text/html; charset=UTF-8\r\n";
  out += "Content-Transfer-Encoding: base64\r\n";
  out += kCrlf;
  out += b64_wrapped(html);
  // b64_wrapped ends without a line break, and a boundary is recognised just at the start of a
  // line.
  out += kCrlf;
  out += "--" + b + "--\r\n";
  return out;
}

std::string related_group(const std::string& alt, const std::vector<Related>& parts, const Draw& draw) {
  std::string r = draw.boundary("=_selvas_rel_");
  std::string out;
  out += "Content-Type: multipart/related; boundary=\"" + r + "\"\r\n";
  out += kCrlf;
  out += "--" + r + "\r\n";
  // The alternative part must come first, as the root that refers to the images. It already has
  // its headers and final line break.
  out += alt;
  for (const auto& p : parts) {
    out += "--" + r + "\r\n";
    out += "Content-Type: " + p.mime_type + "\r\n";
    out += "Content-Transfer-Encoding: base64\r\n";
    out += "Content-ID: <" + p.content_id + ">\r\n";
    out += "Content-Disposition: inline\r\n";
    out += kCrlf;
    out += b64_wrapped(p.bytes);
    out += kCrlf;
  }
  out += "--" + r + "--\r\n";
  return out;
}

// Gives one of three shapes: a text part alone when there is nothing to format, an alternative of
// text and HTML, or that alternative grouped with its images. Each starts with its Content-Type
// header and ends with CRLF.
std::string build_body(std::string_view body, std::string_view signature_html,
                       const std::vector<InlineImage>& images, const Draw& draw) {
  std::string plain(text::trim_end(body));
  // Must run before the image tags go in, because it escapes all markup in its input.
  std::string html = linkify_html(plain);
  bool placed = false;
  for (const auto& img : images) {
    // An image whose token no longer stands in the text, or whose source is no image data, is left
    // out of the message.
    if (img.token.empty() || plain.find(img.token) == std::string::npos ||
        !text::starts_with(img.data_url, "data:image/"))
      continue;
    std::string width = img.width ? " width=\"" + std::to_string(*img.width) + "\"" : "";
    std::string tag = "<img src=\"" + img.data_url + "\" alt=\"" + escape_html(img.name) + "\"" + width +
                      " style=\"max-width:100%;height:auto\">";
    // The text in `html` is already escaped, so the token has to be sought in its escaped form.
    html = text::replace_all(html, escape_html(img.token), tag);
    plain = text::replace_all(plain, img.token, "[" + img.name + "]");
    placed = true;
  }
  const bool has_signature = !text::trim(signature_html).empty();
  // Any "<" typed in the body has been escaped, so with no image placed this tag can come only
  // from linkify_word.
  if (!has_signature && !placed && html.find("<a href=") == std::string::npos) return body_part(plain);

  html = "<div dir=\"ltr\">" + text::replace_all(html, "\n", "<br>") + "</div>";
  if (has_signature) html += "<br><div class=\"gmail_signature\">" + std::string(signature_html) + "</div>";
  // Runs after the signature is appended, so that data: images in the signature become parts too,
  // and before the HTML is encoded.
  auto related = extract_data_images(html, draw);
  if (has_signature) {
    // The first match is the signature's own opening tag, since typed markup is escaped. Its text
    // is read from the HTML after extraction, so the converter sees cid: references in place of
    // long image data.
    size_t open = html.find(kSignatureOpen);
    if (open != std::string::npos) {
      size_t from = open + kSignatureOpen.size();
      size_t to = html.find(kSignatureOpen, from);
      std::string_view sig = std::string_view(html).substr(from, to == std::string::npos ? std::string::npos : to - from);
      plain += "\n\n";
      plain += text::trim(html_to_text(sig));
    }
  }
  std::string alt = alternative(plain, html, draw);
  if (related.empty()) return alt;
  return related_group(alt, related, draw);
}

}  // namespace

void to_json(nlohmann::json& j, const InlineImage& img) {
  j = nlohmann::json::object();
  j["token"] = img.token;
  j["name"] = img.name;
  j["data_url"] = img.data_url;
  j["width"] = img.width ? nlohmann::json(*img.width) : nlohmann::json(nullptr);
}

// nlohmann's ordered_json is a separate type that keeps keys in insertion order, so it needs its
// own overload. Keep the fields the same in both.
void to_json(nlohmann::ordered_json& j, const InlineImage& img) {
  j = nlohmann::ordered_json::object();
  j["token"] = img.token;
  j["name"] = img.name;
  j["data_url"] = img.data_url;
  j["width"] = img.width ? nlohmann::ordered_json(*img.width) : nlohmann::ordered_json(nullptr);
}

// A missing token, name or data_url throws through at(). A width that is absent or null clears the
// field, so a reused object keeps no old value.
void from_json(const nlohmann::json& j, InlineImage& img) {
  img.token = j.at("token").get<std::string>();
  img.name = j.at("name").get<std::string>();
  img.data_url = j.at("data_url").get<std::string>();
  auto w = j.find("width");
  if (w == j.end() || w->is_null())
    img.width.reset();
  else
    img.width = w->get<uint32_t>();
}

namespace {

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
  // True where a character starts or the text ends; UTF-8 continuation bytes have the form
  // 10xxxxxx.
  auto boundary = [&](size_t at) {
    return at >= t.size() || (static_cast<unsigned char>(t[at]) & 0xC0) != 0x80;
  };
  std::string out;
  size_t i = 0;
  while (i < t.size()) {
    size_t end = std::min(t.size(), i + kChunk);
    if (end < t.size()) {
      // Steps back to a character start that is a multiple of 3 bytes from `i`. With two-byte
      // characters throughout, 45 falls inside one, 44 and 43 fail, and 42 is taken.
      size_t cut = end;
      while (cut > i + 1 && !(boundary(cut) && (cut - i) % 3 == 0)) --cut;
      // No such place exists when, say, one ASCII letter is followed by three-byte characters,
      // whose starts lie at 1, 4, 7 and so on. Then just the character rule is kept: the word
      // takes 43 bytes and ends in padding.
      if (cut > i + 1) {
        end = cut;
      } else {
        while (end > i + 1 && !boundary(end)) --end;
      }
    }
    // Decoders drop the blank between adjacent encoded words, and fold_header can break the line
    // there.
    if (!out.empty()) out += ' ';
    out += "=?UTF-8?B?" + b64_encode(t.substr(i, end - i)) + "?=";
    i = end;
  }
  return out;
}

// A Subject value: unchanged when ASCII and foldable, else encoded words.
std::string encode_subject(std::string_view t) {
  // An ASCII subject stays as it is unless a run without blanks is too long
  // for any line; then it goes as encoded words, which can be folded.
  if (!text::is_ascii(t)) return encoded_words(t);
  size_t run = 0;
  for (char c : t) {
    // A run of 78 characters is kept as it is; the 79th sends the whole subject to encoded words.
    run = (c == ' ' || c == '\t') ? 0 : run + 1;
    if (run > kFoldAt) return encoded_words(t);
  }
  return std::string(t);
}

std::string fold_header(std::string_view line) {
  // Lines are broken before a blank, so that each continuation starts with
  // it: at the last blank where the line still fits, else at the next one.
  // Never right after the field name, never where a blank follows.
  auto blank = [&](size_t i) { return line[i] == ' ' || line[i] == '\t'; };
  size_t colon = line.find(':');
  // Skips the blank after the colon: in "To: x" the colon is at 2 and the search starts at 4.
  size_t first = colon == std::string_view::npos ? 1 : colon + 2;
  std::string out;
  size_t start = 0;  // of the current output line within `line`
  while (line.size() - start > kFoldAt) {
    size_t best = std::string_view::npos;
    // Starting at 1 or later and stopping before the last character keeps both neighbours of `i`
    // in range, and a trailing blank cannot become a line of its own.
    for (size_t i = std::max(start + 1, first); i + 1 < line.size(); ++i) {
      if (!blank(i) || blank(i - 1) || blank(i + 1)) continue;
      // `i - start` is the length the line would have, as the blank itself opens the next line. A
      // later blank that still fits replaces an earlier one.
      if (i - start <= kFoldAt) {
        best = i;
        continue;
      }
      // Nothing fitted, so the line runs over the limit, but only to the first usable blank.
      if (best == std::string_view::npos) best = i;
      break;
    }
    // With no blank left to break at, the rest goes out as one long line.
    if (best == std::string_view::npos) break;
    out.append(line.substr(start, best - start));
    out += kCrlf;
    start = best;
  }
  out.append(line.substr(start));
  return out;
}

}  // namespace

std::string build_mime(std::string_view to, std::string_view cc, std::string_view subject, std::string_view body,
                       std::string_view in_reply_to, std::string_view references,
                       const std::vector<OutFile>& attachments, std::string_view signature_html,
                       const std::vector<InlineImage>& inline_images,
                       const std::vector<std::string>& extra_headers, const RandomFn& random) {
  const Draw draw{random};
  std::vector<std::string> headers;
  for (const auto& h : extra_headers) headers.push_back(text::one_line(h));
  headers.push_back("To: " + encode_address_list(text::one_line(to)));
  if (!text::trim(cc).empty()) headers.push_back("Cc: " + encode_address_list(text::one_line(cc)));
  headers.push_back("Subject: " + encode_subject(text::one_line(subject)));
  headers.push_back("MIME-Version: 1.0");
  // Without a message to reply to, `references` is dropped as well. Otherwise the id replied to is
  // put last: "<a> <b>" and "<c>" give "<a> <b> <c>".
  if (!in_reply_to.empty()) {
    std::string irt = text::one_line(in_reply_to);
    std::string refs = text::one_line(references);
    headers.push_back("In-Reply-To: " + irt);
    headers.push_back("References: " + (refs.empty() ? irt : refs + " " + irt));
  }
  std::string mixed;
  if (!attachments.empty()) {
    mixed = draw.boundary("=_selvas_");
    headers.push_back("Content-Type: multipart/mixed; boundary=\"" + mixed + "\"");
  }

  std::string out;
  // The last header gets no line break here; the two branches below add what they need.
  for (size_t i = 0; i < headers.size(); ++i) {
    if (i) out += kCrlf;
    out += fold_header(headers[i]);
  }
  std::string body_mime = build_body(body, signature_html, inline_images, draw);
  // Without attachments a single CRLF follows, so that the Content-Type lines opening `body_mime`
  // continue the message headers. A blank line here would turn them into visible text.
  if (attachments.empty()) {
    out += kCrlf;
    out += body_mime;
    return out;
  }
  // Here the blank line ends the message headers, and `body_mime` becomes the first part with
  // headers of its own.
  out += "\r\n\r\n";
  out += "--" + mixed + "\r\n";
  out += body_mime;
  for (const auto& f : attachments) {
    // Flattened once, so that the name= and filename parameters are made from the same text.
    std::string name = text::one_line(f.filename);
    out += "--" + mixed + "\r\n";
    out += "Content-Type: " + text::one_line(f.mime_type) + "; name=\"" + name_param_value(name) + "\"\r\n";
    out += "Content-Disposition: attachment; " + filename_param(name) + "\r\n";
    out += "Content-Transfer-Encoding: base64\r\n";
    out += kCrlf;
    out += b64_wrapped(f.content);
    out += kCrlf;
  }
  out += "--" + mixed + "--\r\n";
  return out;
}

std::string body_part(std::string_view text_in) {
  // Existing CRLF pairs are reduced first, else they would become "\r\r\n": "a\r\nb\nc" ends as
  // "a\r\nb\r\nc".
  std::string lf = text::replace_all(text_in, "\r\n", "\n");
  std::string crlf = text::replace_all(lf, "\n", "\r\n");
  std::string out = "Content-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: base64\r\n\r\n";
  out += b64_wrapped(crlf);
  out += kCrlf;
  return out;
}

// Breaks the base64 text into lines of 76 characters, with no break after the last: 120 bytes make
// 160 characters in lines of 76, 76 and 8. Callers add the final CRLF. Empty input gives an empty
// string.
std::string b64_wrapped(std::string_view bytes) {
  const std::string flat = b64_encode(bytes);
  std::string out;
  out.reserve(flat.size() + flat.size() / 76 * 2);
  for (size_t i = 0; i < flat.size(); i += 76) {
    if (i) out += kCrlf;
    out.append(flat, i, 76);
  }
  return out;
}

// Unlike encode_subject, this leaves ASCII text alone however long its runs without blanks are.
std::string encode_header(std::string_view t) {
  if (text::is_ascii(t)) return std::string(t);
  return encoded_words(t);
}

std::string format_from(std::string_view name_in, std::string_view address_in) {
  const std::string address = text::one_line(address_in);
  if (text::trim(name_in).empty()) return address;
  // With the quotes removed, the backslash is the one character left to escape in the quoted form
  // below.
  std::string name = text::replace_all(text::one_line(text::trim(name_in)), "\"", "");
  std::string written;
  // Encoded words must not stand inside a quoted string, so a non-ASCII name goes without quotes
  // even when it holds a comma.
  if (!text::is_ascii(name)) {
    written = encode_header(name);
  } else if (name.find_first_of("()<>[]:;@\\,.") != std::string::npos) {
    // Inside a quoted string a backslash escapes the next character.
    written = "\"" + text::replace_all(name, "\\", "\\\\") + "\"";
  } else {
    written = name;
  }
  return written + " <" + address + ">";
}

std::vector<std::string> split_addresses(std::string_view list) {
  std::vector<std::string> out;
  std::string cur;
  bool quoted = false, angle = false;
  auto flush = [&] {
    auto t = text::trim(cur);
    if (!t.empty()) out.emplace_back(t);
    cur.clear();
  };
  for (char c : list) {
    if ((c == ',' || c == ';') && !quoted && !angle) {
      flush();
      continue;
    }
    if (c == '"') quoted = !quoted;
    else if (c == '<') angle = true;
    else if (c == '>') angle = false;
    cur += c;
  }
  flush();
  return out;
}

// Encodes just the display names, as an address in angle brackets must stay readable to servers.
// The result is joined by commas even where the input had semicolons.
std::string encode_address_list(std::string_view list) {
  std::string out;
  for (const auto& entry : split_addresses(list)) {
    if (!out.empty()) out += ", ";
    size_t lt = entry.find('<');
    if (text::is_ascii(entry) || lt == std::string::npos) {
      out += entry;
      continue;
    }
    // The quotes around a name go before encoding, or they would be shown as part of it.
    std::string_view name = text::trim(std::string_view(entry).substr(0, lt));
    while (!name.empty() && name.front() == '"') name.remove_prefix(1);
    while (!name.empty() && name.back() == '"') name.remove_suffix(1);
    out += encode_header(name) + " " + entry.substr(lt);
  }
  return out;
}

// Leaves the apostrophe as it is, so attribute values built from the result must stand in double
// quotes.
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

// Copies white space unchanged, which lets build_body turn the newlines into <br> later, and hands
// each run between to linkify_word. Ill-formed bytes count as part of a word.
std::string linkify_html(std::string_view t) {
  std::string out;
  out.reserve(t.size() + t.size() / 4);
  auto cps = code_points(t);
  size_t i = 0;
  while (i < cps.size()) {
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

// Finds quoted src values and their byte ranges, without the quotes: `<img src="a.png">` gives 10,
// 15 and "a.png". Searching is done in a lowered copy and the value is cut from the original, so
// both must have equal lengths.
std::vector<ImgSrc> img_srcs(std::string_view html) {
  std::vector<ImgSrc> out;
  const std::string lower = text::ascii_lower(html);
  size_t pos = 0;
  while (true) {
    size_t start = lower.find("<img", pos);
    if (start == std::string::npos) break;
    size_t gt = lower.find('>', start + 4);
    // A tag that is never closed extends to the end of the text, and the search stops after it.
    size_t tag_end = gt == std::string::npos ? lower.size() : gt;
    pos = std::max(gt == std::string::npos ? lower.size() : gt + 1, start + 4);
    std::string_view tag = std::string_view(lower).substr(start, tag_end - start);
    size_t src = tag.find("src=");
    // Also keeps the read of the quote character below within the tag.
    if (src == std::string_view::npos || src + 4 >= tag.size()) continue;
    char quote = tag[src + 4];
    if (quote != '"' && quote != '\'') continue;
    size_t value_start = src + 5;
    size_t close = tag.find(quote, value_start);
    if (close == std::string_view::npos) continue;
    out.push_back({start + value_start, start + close, std::string(html.substr(start + value_start, close - value_start))});
  }
  return out;
}

// The id is the content itself in base64, so equal bytes give equal ids and the id grows with the
// data.
std::string inline_attachment_id(std::string_view bytes) { return "data:" + b64_encode(bytes); }

std::string filename_param(std::string_view filename) {
  bool plain = true;
  for (unsigned char c : filename)
    if (c >= 0x80 || c == '"' || c == '\\' || is_control(c)) plain = false;
  if (plain) return "filename=\"" + std::string(filename) + "\"";
  std::string enc;
  static const char* kHex = "0123456789ABCDEF";
  // The bytes must be unsigned, or those from 0x80 up would give negative indexes into the digits.
  // "š.pdf" becomes "filename*=UTF-8''%C5%A1.pdf".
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

std::string guess_mime(std::string_view filename) {
  size_t dot = filename.rfind('.');
  // Only the part after the last dot counts, in any letter case. A name without a dot is itself
  // taken as the extension, and one ending in a dot matches nothing and gets the general type.
  std::string ext = text::ascii_lower(dot == std::string_view::npos ? filename : filename.substr(dot + 1));
  static const std::pair<std::string_view, std::string_view> kTypes[] = {
      {"pdf", "application/pdf"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"heic", "image/heic"},
      {"txt", "text/plain"},
      {"csv", "text/csv"},
      {"htm", "text/html"},
      {"html", "text/html"},
      {"json", "application/json"},
      {"xml", "application/xml"},
      {"zip", "application/zip"},
      {"doc", "application/msword"},
      {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {"xls", "application/vnd.ms-excel"},
      {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {"ppt", "application/vnd.ms-powerpoint"},
      {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
      {"mp3", "audio/mpeg"},
      {"mp4", "video/mp4"},
      {"mov", "video/quicktime"},
  };
  for (const auto& [e, type] : kTypes)
    if (ext == e) return std::string(type);
  return "application/octet-stream";
}

}  // namespace gmail
