#pragma once
// Types and ids of attachments.
#include <string>
#include <string_view>

namespace mime {

// MIME type by file extension; "application/octet-stream" when unknown.
std::string guess_mime(std::string_view filename);
// "data:" and the standard base64 of the bytes: an attachment id that
// carries its own content.
std::string inline_attachment_id(std::string_view bytes);

}  // namespace mime
