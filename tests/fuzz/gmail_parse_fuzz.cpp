// libFuzzer target: fetched Gmail messages through the parser, and the
// base64 and character-set decoders beneath it. The first byte picks the mode:
//   'b'  the rest is base64 text for the strict decoders;
//   'c'  a charset label, a line feed, then body bytes in that charset;
//   else the rest is a message object in the JSON of format "full".
// Besides crashes, it checks what must always hold: a decoded text is valid
// UTF-8 (the store and the interface's JSON need it), and whatever the
// strict decoders accept encodes back to the same text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "mime/base64.h"
#include "mime/charset.h"
#include "mime/html_text.h"
#include "gmail/parse.h"

namespace {

using nlohmann::json;

void require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "violated: %s\n", what);
  std::abort();
}

void require_utf8(std::string_view s, const char* what) { require(mime::is_valid_utf8(s), what); }

void fuzz_base64(std::string_view text) {
  if (auto bytes = mime::b64url_decode(text)) {
    std::string back = mime::b64url_encode_nopad(*bytes);
    std::string_view unpadded = text.substr(0, text.find('='));
    require(back == unpadded, "URL-safe decoding is not the inverse of encoding");
  }
  if (auto bytes = mime::b64_decode_padded(text))
    require(mime::b64_encode(*bytes) == text, "padded decoding is not the inverse of encoding");
  // Encoding anything must decode back to it.
  require(mime::b64url_decode(mime::b64url_encode_nopad(text)) == std::string(text), "URL-safe round trip");
  require(mime::b64_decode_padded(mime::b64_encode(text)) == std::string(text), "padded round trip");
}

void fuzz_charset(std::string_view rest) {
  size_t nl = rest.find('\n');
  if (nl == std::string_view::npos || nl > 64) return;
  std::string label(rest.substr(0, nl));
  std::string bytes(rest.substr(nl + 1));
  std::string direct = mime::decode_text(bytes, label);
  require_utf8(direct, "decode_text gave invalid UTF-8");
  json part = {{"mimeType", "text/plain"},
               {"headers", json::array({{{"name", "Content-Type"}, {"value", "text/plain; charset=" + label}}})},
               {"body", {{"data", mime::b64url_encode_nopad(bytes)}}}};
  auto body = gmail::decode_body(part);
  require(body.has_value(), "a well-formed body did not decode");
  require_utf8(*body, "decode_body gave invalid UTF-8");
  require_utf8(mime::html_to_text(*body), "html_to_text gave invalid UTF-8");
}

void fuzz_message(std::string_view text) {
  json message = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (message.is_discarded()) return;
  db::Message m = gmail::parse_message(message);
  for (const std::string* field : {&m.id, &m.thread_id, &m.from_addr, &m.reply_to, &m.to_addr, &m.cc, &m.subject,
                                   &m.date, &m.snippet, &m.body_text, &m.body_html, &m.labels,
                                   &m.message_id_header, &m.references})
    require_utf8(*field, "a message field is invalid UTF-8");
  for (const auto& a : m.attachments) {
    require_utf8(a.attachment_id, "an attachment id is invalid UTF-8");
    require_utf8(a.filename, "an attachment name is invalid UTF-8");
    if (a.content_id) require(!a.content_id->empty(), "an empty Content-ID is kept");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string_view rest = input.substr(1);
  switch (input[0]) {
    case 'b':
      fuzz_base64(rest);
      break;
    case 'c':
      fuzz_charset(rest);
      break;
    default:
      fuzz_message(rest);
  }
  return 0;
}
