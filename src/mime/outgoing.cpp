#include "mime/outgoing.h"

#include <openssl/rand.h>

#include <cstdio>
#include <random>

#include "gmail/base64.h"
#include "gmail/html_text.h"
#include "gmail/text.h"
#include "mime/addresses.h"
#include "mime/compose_html.h"
#include "mime/header_encode.h"

namespace mime {
namespace {

constexpr std::string_view kCrlf = "\r\n";
constexpr std::string_view kSignatureOpen = "<div class=\"gmail_signature\">";

uint64_t writer_random() {
  uint64_t v = 0;
  if (RAND_bytes(reinterpret_cast<unsigned char*>(&v), sizeof v) == 1) return v;
  thread_local std::mt19937_64 fallback{std::random_device{}()};
  return fallback();
}

std::string hex_digits(uint64_t v, int digits) {
  char buf[17];
  std::snprintf(buf, sizeof buf, "%0*llx", digits, static_cast<unsigned long long>(v));
  return buf;
}

struct Draw {
  const RandomFn& fn;
  uint64_t next() const { return fn ? fn() : writer_random(); }
  std::string boundary(std::string_view prefix) const { return std::string(prefix) + hex_digits(next(), 16); }
  std::string content_id(int counter) const {
    return "sig" + std::to_string(counter) + "." + hex_digits(next() & 0xFFFFFFFFu, 8) + "@tarnbell";
  }
};

struct Related {
  std::string content_id;
  std::string mime_type;
  std::string bytes;
};

// Turns data: image sources into cid: references, from the last to the first.
std::vector<Related> extract_data_images(std::string& html, const Draw& draw) {
  std::vector<Related> related;
  auto srcs = img_srcs(html);
  int counter = 0;
  for (auto it = srcs.rbegin(); it != srcs.rend(); ++it, ++counter) {
    const std::string& v = it->value;
    if (!gmail::text::starts_with(v, "data:")) continue;
    size_t comma = v.find(',');
    if (comma == std::string::npos) continue;
    std::string_view head = std::string_view(v).substr(5, comma - 5);
    if (!gmail::text::ends_with(head, ";base64")) continue;
    std::string mime_type = gmail::text::one_line(head.substr(0, head.size() - 7));
    auto bytes = gmail::b64_decode_padded(gmail::text::trim(std::string_view(v).substr(comma + 1)));
    if (!bytes) continue;
    std::string cid = draw.content_id(counter);
    html.replace(it->start, it->end - it->start, "cid:" + cid);
    related.push_back({cid, std::move(mime_type), std::move(*bytes)});
  }
  return related;
}

std::string alternative(std::string_view plain, std::string_view html, const Draw& draw) {
  std::string b = draw.boundary("=_selvas_alt_");
  std::string out;
  out += "Content-Type: multipart/alternative; boundary=\"" + b + "\"\r\n";
  out += kCrlf;
  out += "--" + b + "\r\n";
  out += body_part(plain);
  out += "--" + b + "\r\n";
  out += "Content-Type: text/html; charset=UTF-8\r\n";
  out += "Content-Transfer-Encoding: base64\r\n";
  out += kCrlf;
  out += b64_wrapped(html);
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

std::string build_body(std::string_view body, std::string_view signature_html,
                       const std::vector<InlineImage>& images, const Draw& draw) {
  std::string plain(gmail::text::trim_end(body));
  std::string html = linkify_html(plain);
  bool placed = false;
  for (const auto& img : images) {
    if (img.token.empty() || plain.find(img.token) == std::string::npos ||
        !gmail::text::starts_with(img.data_url, "data:image/"))
      continue;
    std::string width = img.width ? " width=\"" + std::to_string(*img.width) + "\"" : "";
    std::string tag = "<img src=\"" + img.data_url + "\" alt=\"" + escape_html(img.name) + "\"" + width +
                      " style=\"max-width:100%;height:auto\">";
    html = gmail::text::replace_all(html, escape_html(img.token), tag);
    plain = gmail::text::replace_all(plain, img.token, "[" + img.name + "]");
    placed = true;
  }
  const bool has_signature = !gmail::text::trim(signature_html).empty();
  if (!has_signature && !placed && html.find("<a href=") == std::string::npos) return body_part(plain);

  html = "<div dir=\"ltr\">" + gmail::text::replace_all(html, "\n", "<br>") + "</div>";
  if (has_signature) html += "<br><div class=\"gmail_signature\">" + std::string(signature_html) + "</div>";
  auto related = extract_data_images(html, draw);
  if (has_signature) {
    size_t open = html.find(kSignatureOpen);
    if (open != std::string::npos) {
      size_t from = open + kSignatureOpen.size();
      size_t to = html.find(kSignatureOpen, from);
      std::string_view sig = std::string_view(html).substr(from, to == std::string::npos ? std::string::npos : to - from);
      plain += "\n\n";
      plain += gmail::text::trim(gmail::html_to_text(sig));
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

void to_json(nlohmann::ordered_json& j, const InlineImage& img) {
  j = nlohmann::ordered_json::object();
  j["token"] = img.token;
  j["name"] = img.name;
  j["data_url"] = img.data_url;
  j["width"] = img.width ? nlohmann::ordered_json(*img.width) : nlohmann::ordered_json(nullptr);
}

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

std::string build_mime(std::string_view to, std::string_view cc, std::string_view subject, std::string_view body,
                       std::string_view in_reply_to, std::string_view references,
                       const std::vector<OutFile>& attachments, std::string_view signature_html,
                       const std::vector<InlineImage>& inline_images,
                       const std::vector<std::string>& extra_headers, const RandomFn& random) {
  const Draw draw{random};
  std::vector<std::string> headers;
  for (const auto& h : extra_headers) headers.push_back(gmail::text::one_line(h));
  headers.push_back("To: " + encode_address_list(gmail::text::one_line(to)));
  if (!gmail::text::trim(cc).empty()) headers.push_back("Cc: " + encode_address_list(gmail::text::one_line(cc)));
  headers.push_back("Subject: " + encode_subject(gmail::text::one_line(subject)));
  headers.push_back("MIME-Version: 1.0");
  if (!in_reply_to.empty()) {
    std::string irt = gmail::text::one_line(in_reply_to);
    std::string refs = gmail::text::one_line(references);
    headers.push_back("In-Reply-To: " + irt);
    headers.push_back("References: " + (refs.empty() ? irt : refs + " " + irt));
  }
  std::string mixed;
  if (!attachments.empty()) {
    mixed = draw.boundary("=_selvas_");
    headers.push_back("Content-Type: multipart/mixed; boundary=\"" + mixed + "\"");
  }

  std::string out;
  for (size_t i = 0; i < headers.size(); ++i) {
    if (i) out += kCrlf;
    out += fold_header(headers[i]);
  }
  std::string body_mime = build_body(body, signature_html, inline_images, draw);
  if (attachments.empty()) {
    out += kCrlf;
    out += body_mime;
    return out;
  }
  out += "\r\n\r\n";
  out += "--" + mixed + "\r\n";
  out += body_mime;
  for (const auto& f : attachments) {
    std::string name = gmail::text::one_line(f.filename);
    out += "--" + mixed + "\r\n";
    out += "Content-Type: " + gmail::text::one_line(f.mime_type) + "; name=\"" + name_param_value(name) + "\"\r\n";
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
  std::string lf = gmail::text::replace_all(text_in, "\r\n", "\n");
  std::string crlf = gmail::text::replace_all(lf, "\n", "\r\n");
  std::string out = "Content-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: base64\r\n\r\n";
  out += b64_wrapped(crlf);
  out += kCrlf;
  return out;
}

std::string b64_wrapped(std::string_view bytes) {
  const std::string flat = gmail::b64_encode(bytes);
  std::string out;
  out.reserve(flat.size() + flat.size() / 76 * 2);
  for (size_t i = 0; i < flat.size(); i += 76) {
    if (i) out += kCrlf;
    out.append(flat, i, 76);
  }
  return out;
}

}  // namespace mime
