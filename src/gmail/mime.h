#pragma once
// Building outgoing messages: the complete RFC 5322 text with a plain and,
// when needed, an HTML alternative, pasted and signature images as related
// parts, and files as attachments. Used for Gmail and SMTP sending, drafts
// and scheduled sends.
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gmail {

// One outgoing attachment.
struct OutFile {
  std::string filename;
  std::string mime_type;
  std::string content;  // bytes
};

// An image pasted into a composed body; `token` marks its place in the body.
struct InlineImage {
  std::string token;
  std::string name;
  std::string data_url;  // "data:image/...;base64,..."
  std::optional<uint32_t> width;
};

// JSON: {"token","name","data_url","width"}; width may be missing or null.
void to_json(nlohmann::json& j, const InlineImage& img);
void to_json(nlohmann::ordered_json& j, const InlineImage& img);
void from_json(const nlohmann::json& j, InlineImage& img);

// Source of the random numbers in boundaries and Content-IDs. Empty means
// the process's cryptographically secure generator; tests pass a seeded one.
using RandomFn = std::function<uint64_t()>;

// The whole message. `extra_headers` are complete header lines (From, Date,
// Message-ID, ...) written first. Never fails.
std::string build_mime(std::string_view to, std::string_view cc, std::string_view subject, std::string_view body,
                       std::string_view in_reply_to, std::string_view references,
                       const std::vector<OutFile>& attachments, std::string_view signature_html,
                       const std::vector<InlineImage>& inline_images,
                       const std::vector<std::string>& extra_headers, const RandomFn& random = {});

// A text/plain part (headers, empty line, base64 lines), every line ending CRLF.
std::string body_part(std::string_view text);
// Standard base64 in lines of 76 characters joined by CRLF, no final line end.
std::string b64_wrapped(std::string_view bytes);
// The text unchanged when ASCII, else RFC 2047 encoded words over all of it.
std::string encode_header(std::string_view text);
// "Name <address>", the name quoted or encoded as needed; the bare address
// when the name is blank.
std::string format_from(std::string_view name, std::string_view address);
// Cuts at "," and ";" outside double quotes and angle brackets; entries trimmed,
// empty ones dropped.
std::vector<std::string> split_addresses(std::string_view list);
// To/Cc header value: entries with non-ASCII display names get them encoded.
std::string encode_address_list(std::string_view list);
// & < > and " as entities; the apostrophe stays.
std::string escape_html(std::string_view text);
// Plain text to HTML with web and mail addresses made into links.
std::string linkify_html(std::string_view text);

// The quoted src value of one img tag: its byte range in the HTML and the value.
struct ImgSrc {
  size_t start = 0;
  size_t end = 0;
  std::string value;
};
std::vector<ImgSrc> img_srcs(std::string_view html);

// "data:" and the standard base64 of the bytes: an attachment id that
// carries its own content.
std::string inline_attachment_id(std::string_view bytes);
// The filename parameter of Content-Disposition (plain or RFC 2231 form).
std::string filename_param(std::string_view filename);
// MIME type by file extension; "application/octet-stream" when unknown.
std::string guess_mime(std::string_view filename);

}  // namespace gmail
