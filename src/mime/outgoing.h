#pragma once
// Building outgoing messages: the complete RFC 5322 text with a plain and,
// when needed, an HTML alternative, pasted and signature images as related
// parts, and files as attachments. Used for Gmail and SMTP sending, drafts
// and scheduled sends.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mime/boundary.h"

namespace mime {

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


// The whole message. `extra_headers` are complete header lines (From, Date,
// Message-ID, ...) written first. Never fails.
// The In-Reply-To and References lines of a reply to the message whose
// Message-ID is `in_reply_to` and whose own References are `references`;
// none without a Message-ID.
std::vector<std::string> reply_headers(std::string_view in_reply_to, std::string_view references);

std::string build_mime(std::string_view to, std::string_view cc, std::string_view subject, std::string_view body,
                       std::string_view in_reply_to, std::string_view references,
                       const std::vector<OutFile>& attachments, std::string_view signature_html,
                       const std::vector<InlineImage>& inline_images,
                       const std::vector<std::string>& extra_headers, const RandomFn& random = {});

}  // namespace mime
