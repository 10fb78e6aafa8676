/*
 * Builds a tree of GMime objects from an OutPart tree and serialises it into one message string.
 * write_message puts the top-level headers on the message, then make_object sends each node to
 * make_multipart or make_leaf, and make_multipart recurses through make_object. Children are
 * therefore finished before their parent's boundary is drawn. Header text passes through
 * append_line or set_raw, which store it folded with bare LF line ends; to_text asks GMime for
 * CRLF when the objects are written out.
 */
#include "mime/writer.h"

#include <gmime/gmime.h>

#include <memory>

#include "util/text.h"
#include "mime/gmime_init.h"
#include "mime/header_encode.h"

namespace mime {
namespace {

// Gives up one reference. GMime's add and set calls take a reference of their own, so a child or
// stream may be released here while its parent goes on using it.
struct Unref {
  void operator()(void* p) const {
    if (p) g_object_unref(p);
  }
};
template <class T>
using Owned = std::unique_ptr<T, Unref>;

// Counts the first draw too: the loop in make_multipart starts at 1, so at most seven redraws
// follow.
constexpr int kBoundaryTries = 8;

// Appends the line "Name: value" with its bytes kept as the caller's
// (folded here): GMime parses the value for its own model of the part, the
// raw value is what it writes.
void append_line(GMimeObject* obj, std::string_view line) {
  size_t colon = line.find(':');
  if (colon == std::string_view::npos || colon == 0) return;
  std::string name(util::text::trim(line.substr(0, colon)));
  if (name.empty()) return;
  // Only the free text of a Subject may break inside quotes: elsewhere a
  // quote opens a quoted string (a display name), which readers do not
  // unfold alike.
  std::string folded = util::text::iequals_ascii(name, "Subject") ? fold_header(line) : fold_structured(line);
  // The offset found in the unfolded line is used on the folded one, so folding must leave the
  // name and its colon in place. "Subject: Hi" gives the raw value " Hi\n": the space and the
  // final newline belong to it, because GMime writes it straight after the colon.
  std::string raw = util::text::replace_all(std::string_view(folded).substr(colon + 1), "\r\n", "\n") + "\n";
  std::string value(util::text::trim(line.substr(colon + 1)));
  GMimeHeaderList* list = g_mime_object_get_header_list(obj);
  g_mime_header_list_append(list, name.c_str(), value.c_str(), "UTF-8");
  // Taken by position, since a lookup by name would find the first header of that name and not the
  // one just appended.
  GMimeHeader* header = g_mime_header_list_get_header_at(list, g_mime_header_list_get_count(list) - 1);
  g_mime_header_set_raw_value(header, raw.c_str());
}

// Changes the written form of a header the object already has, and does nothing when it is absent.
// For "Content-Type" the cut is at 13, just past the colon, so the space stays in the raw value.
void set_raw(GMimeObject* obj, const char* name, const std::string& value) {
  GMimeHeader* header = g_mime_header_list_get_header(g_mime_object_get_header_list(obj), name);
  if (!header) return;
  std::string folded = fold_structured(std::string(name) + ": " + value);
  std::string raw = util::text::replace_all(std::string_view(folded).substr(std::string_view(name).size() + 1),
                                             "\r\n", "\n") +
                    "\n";
  g_mime_header_set_raw_value(header, raw.c_str());
}

std::string to_text(GMimeObject* obj) {
  GMimeFormatOptions* options = g_mime_format_options_new();
  g_mime_format_options_set_newline_format(options, GMIME_NEWLINE_FORMAT_DOS);
  char* s = g_mime_object_to_string(obj, options);
  g_mime_format_options_free(options);
  std::string out = s ? s : "";
  g_free(s);
  return out;
}

bool is_multipart(const OutPart& part) {
  return std::string_view(util::text::ascii_lower(part.content_type)).starts_with("multipart/");
}

Owned<GMimeObject> make_object(const OutPart& part, const RandomFn& random);

Owned<GMimeObject> make_multipart(const OutPart& part, const RandomFn& random) {
  std::string type = util::text::one_line(part.content_type);
  // 10 is the length of "multipart/", which is_multipart has already matched without regard to
  // case: "multipart/mixed" leaves "mixed".
  std::string subtype(util::text::trim(std::string_view(type).substr(10)));
  Owned<GMimeMultipart> mp(g_mime_multipart_new_with_subtype(subtype.c_str()));
  // Serialised children, used just for the boundary search. A nested multipart is serialised again
  // at each level above it, so deep trees cost more.
  std::string inside;
  for (const auto& child : part.children) {
    auto obj = make_object(child, random);
    inside += to_text(obj.get());
    g_mime_multipart_add(mp.get(), obj.get());
  }
  // A base64 body cannot hold a boundary line, but a nested part's header
  // could (the caller's header lines): draw again until the delimiter
  // occurs nowhere inside.
  std::string boundary = make_boundary(part.boundary_prefix, random);
  for (int i = 1; i < kBoundaryTries && inside.find("--" + boundary) != std::string::npos; ++i)
    boundary = make_boundary(part.boundary_prefix, random);
  g_mime_multipart_set_boundary(mp.get(), boundary.c_str());
  auto* obj = GMIME_OBJECT(mp.get());
  // The boundary is given twice: GMime takes its own copy for the delimiter lines, while the raw
  // value is what the header shows, so both must be the same string. The raw value goes in last
  // because changing the content type makes GMime rebuild the header.
  set_raw(obj, "Content-Type", type + "; boundary=\"" + boundary + "\"");
  for (const auto& line : part.headers) append_line(obj, util::text::one_line(line));
  return Owned<GMimeObject>(GMIME_OBJECT(mp.release()));
}

Owned<GMimeObject> make_leaf(const OutPart& part) {
  std::string type = util::text::one_line(part.content_type);
  // The parsed type serves GMime's model of the part. If it is null the model becomes
  // application/octet-stream, but set_raw below still writes the caller's own type.
  GMimeContentType* parsed = g_mime_content_type_parse(nullptr, type.c_str());
  Owned<GMimePart> leaf(parsed ? g_mime_part_new_with_type(g_mime_content_type_get_media_type(parsed),
                                                           g_mime_content_type_get_media_subtype(parsed))
                               : g_mime_part_new_with_type("application", "octet-stream"));
  if (parsed) g_object_unref(parsed);
  Owned<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(part.content.data(), part.content.size()));
  // DEFAULT marks the stream as bytes not yet encoded; base64 is applied on writing, through the
  // part's content encoding set further down.
  Owned<GMimeDataWrapper> content(g_mime_data_wrapper_new_with_stream(stream.get(), GMIME_CONTENT_ENCODING_DEFAULT));
  g_mime_part_set_content(leaf.get(), content.get());
  auto* obj = GMIME_OBJECT(leaf.get());
  for (const auto& line : part.headers) append_line(obj, util::text::one_line(line));
  g_mime_part_set_content_encoding(leaf.get(), GMIME_CONTENT_ENCODING_BASE64);
  set_raw(obj, "Content-Type", type);
  return Owned<GMimeObject>(GMIME_OBJECT(leaf.release()));
}

Owned<GMimeObject> make_object(const OutPart& part, const RandomFn& random) {
  return is_multipart(part) ? make_multipart(part, random) : make_leaf(part);
}

}  // namespace

std::string write_message(const std::vector<std::string>& headers, const OutPart& body, const RandomFn& random) {
  gmime_ready();
  Owned<GMimeMessage> message(g_mime_message_new(FALSE));
  auto* obj = GMIME_OBJECT(message.get());
  for (const auto& line : headers) append_line(obj, util::text::one_line(line));
  auto part = make_object(body, random);
  g_mime_message_set_mime_part(message.get(), part.get());
  return to_text(obj);
}

}  // namespace mime
