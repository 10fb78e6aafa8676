#pragma once
// The HTML of a composed message: escaping, links made from plain text and
// the img sources that become related parts.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace mime {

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

}  // namespace mime
