/*
 * Replaces the http and https image sources of an HTML text with data URIs. inline_remote_images
 * finds the sources and downloads them one by one; the media type comes from the response header
 * when it names a well-formed image type, otherwise from the first bytes of the picture. A failure
 * at any step leaves that source as it was and goes on to the next.
 */
#include "gmail/signature_images.h"

#include <optional>
#include <string_view>

#include "mime/base64.h"
#include "mime/compose_html.h"
#include "util/text.h"
#include "platform/http.h"

namespace gmail {

namespace {

std::optional<std::string> header_type(const http::Response& r) {
  auto v = r.header("Content-Type");
  if (!v) return std::nullopt;
  for (unsigned char c : *v)
    if (!(c == '\t' || (c >= 0x20 && c <= 0x7e))) return std::nullopt;
  std::string_view t(*v);
  t = t.substr(0, t.find(';'));
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
  return std::string(t);
}

// A media type fit to stand inside the src attribute: a type and a subtype
// made of the characters media type names may use. Anything else (a quote,
// a blank, a parameter left over) could break out of the attribute.
bool plain_media_type(std::string_view t) {
  auto name_char = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           std::string_view("!#$&-^_.+").find(c) != std::string_view::npos;
  };
  // Only the first slash is exempt from the character test, so image/svg+xml passes while image/
  // and a/b/c are refused.
  size_t slash = t.find('/');
  if (slash == 0 || slash == std::string_view::npos || slash + 1 == t.size()) return false;
  for (size_t i = 0; i < t.size(); ++i)
    if (i != slash && !name_char(t[i])) return false;
  return true;
}

// Knows only PNG, JPEG and GIF by their opening bytes; a picture in another format needs a usable
// Content-Type.
std::optional<std::string> sniff(std::string_view body) {
  if (body.substr(0, 4) == "\x89PNG") return "image/png";
  if (body.substr(0, 2) == "\xFF\xD8") return "image/jpeg";
  if (body.substr(0, 4) == "GIF8") return "image/gif";
  return std::nullopt;
}

std::optional<std::string> fetch_as_data_uri(const std::string& address) {
  http::Request req = http::get(address);
  req.timeout = kSignatureImageTimeout;
  req.connect_timeout = kSignatureImageTimeout;
  req.max_reply_bytes = kMaxSignatureImage;  // a larger picture stays remote
  auto resp = http::send(req);
  if (!resp.ok() || !resp.value().success()) return std::nullopt;
  const auto& r = resp.value();
  if (r.body.size() > kMaxSignatureImage) return std::nullopt;
  std::optional<std::string> type = header_type(r);
  if (!type || type->rfind("image/", 0) != 0 || !plain_media_type(*type)) type = sniff(r.body);
  if (!type) return std::nullopt;
  return "data:" + *type + ";base64," + mime::b64_encode(r.body);
}

}  // namespace

std::string inline_remote_images(const std::string& html) {
  std::string out = html;
  auto sources = mime::img_srcs(html);
  // Goes from the last source to the first: the positions refer to the original HTML, and a
  // replacement of another length shifts only what comes after it.
  for (auto it = sources.rbegin(); it != sources.rend(); ++it) {
    // Attribute values write & as &amp;, which must be undone before the address is requested.
    std::string address = util::text::replace_all(it->value, "&amp;", "&");
    if (address.rfind("http://", 0) != 0 && address.rfind("https://", 0) != 0) continue;
    auto data = fetch_as_data_uri(address);
    if (!data) continue;
    out.replace(it->start, it->end - it->start, *data);
  }
  return out;
}

}  // namespace gmail
