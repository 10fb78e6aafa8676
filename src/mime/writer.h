#pragma once
// The one writer of outgoing messages: a tree of parts laid out by GMime,
// every leaf in base64, every line ending CRLF, every multipart with a fresh
// boundary that occurs nowhere inside it, long header lines folded.
#include <string>
#include <string_view>
#include <vector>

#include "mime/boundary.h"

namespace mime {

// One part. A leaf carries its bytes; a multipart (a content type of
// "multipart/...", without a boundary parameter) carries its children.
struct OutPart {
  std::string content_type;          // the header value, e.g. "text/plain; charset=UTF-8"
  std::vector<std::string> headers;  // further lines of the part: "Content-ID: <...>", ...
  std::string content;               // a leaf's bytes
  std::vector<OutPart> children;     // a multipart's
  std::string boundary_prefix;       // a multipart's boundary is this and 16 hex digits
};

// The message: `headers` (complete lines, written in order, each on one
// line before it is folded), then the body part's own header lines and its
// content. Header lines without a colon are left out: they would end the
// header block.
std::string write_message(const std::vector<std::string>& headers, const OutPart& body,
                          const RandomFn& random = {});

}  // namespace mime
