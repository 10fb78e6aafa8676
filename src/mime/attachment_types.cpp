/*
 * Finds an attachment's MIME type from the ending of its file name by means of a fixed table, and
 * builds ids that hold the attachment's bytes as base64. The content is never looked at to find
 * the type.
 */
#include "mime/attachment_types.h"

#include <utility>

#include "mime/base64.h"
#include "util/text.h"

namespace mime {

std::string inline_attachment_id(std::string_view bytes) { return "data:" + mime::b64_encode(bytes); }

std::string guess_mime(std::string_view filename) {
  size_t dot = filename.rfind('.');
  // A name without a dot is looked up whole, so "pdf" alone gives application/pdf. Of "a.tar.gz"
  // only "gz" is looked up, which is not in the table.
  std::string ext = util::text::ascii_lower(dot == std::string_view::npos ? filename : filename.substr(dot + 1));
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
  // ext is already lower case, so the keys of the table must be too.
  for (const auto& [e, type] : kTypes)
    if (ext == e) return std::string(type);
  return "application/octet-stream";
}

}  // namespace mime
