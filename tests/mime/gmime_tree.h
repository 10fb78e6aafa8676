#pragma once
// Reads a message text back with GMime into a small tree that tests can
// compare: content type, decoded body, file name and Content-ID per part.
#include <gmime/gmime.h>

#include <string>
#include <utility>
#include <vector>

namespace gmime_tree {

struct Node {
  std::string type;  // "multipart/mixed", "text/plain", ...
  std::string body;  // decoded content of a leaf
  std::string filename;   // as GMime reads it, preferring Content-Disposition
  std::string type_name;  // the name= parameter of Content-Type, decoded
  std::string content_id;
  std::string disposition;
  std::vector<Node> children;
};

inline void init() {
  static bool done = [] {
    g_mime_init();
    return true;
  }();
  (void)done;
}

inline Node read_object(GMimeObject* obj) {
  Node n;
  GMimeContentType* content_type = g_mime_object_get_content_type(obj);
  char* type = g_mime_content_type_get_mime_type(content_type);
  n.type = type;
  g_free(type);
  if (const char* name = g_mime_content_type_get_parameter(content_type, "name")) n.type_name = name;
  if (const char* d = g_mime_object_get_disposition(obj)) n.disposition = d;
  if (GMIME_IS_MULTIPART(obj)) {
    auto* mp = GMIME_MULTIPART(obj);
    for (int i = 0; i < g_mime_multipart_get_count(mp); ++i) n.children.push_back(read_object(g_mime_multipart_get_part(mp, i)));
    return n;
  }
  if (GMIME_IS_PART(obj)) {
    auto* part = GMIME_PART(obj);
    if (const char* f = g_mime_part_get_filename(part)) n.filename = f;
    if (const char* c = g_mime_part_get_content_id(part)) n.content_id = c;
    GMimeDataWrapper* content = g_mime_part_get_content(part);
    GMimeStream* mem = g_mime_stream_mem_new();
    g_mime_data_wrapper_write_to_stream(content, mem);
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(mem));
    n.body.assign(reinterpret_cast<const char*>(bytes->data), bytes->len);
    g_object_unref(mem);
  }
  return n;
}

// The parameters of one Content-Type value as GMime reads them, in order.
// (A parsed part's own parameter list is not used for this: GMime rewrites
// name= from the file name it found, without escaping quotes.)
inline std::vector<std::pair<std::string, std::string>> content_type_params(const std::string& value) {
  init();
  std::vector<std::pair<std::string, std::string>> out;
  GMimeContentType* ct = g_mime_content_type_parse(nullptr, value.c_str());
  if (!ct) return out;
  GMimeParamList* list = g_mime_content_type_get_parameters(ct);
  for (int i = 0; list && i < g_mime_param_list_length(list); ++i) {
    GMimeParam* p = g_mime_param_list_get_parameter_at(list, i);
    out.emplace_back(g_mime_param_get_name(p), g_mime_param_get_value(p));
  }
  g_object_unref(ct);
  return out;
}

struct Parsed {
  GMimeMessage* msg = nullptr;
  Node root;
  ~Parsed() {
    if (msg) g_object_unref(msg);
  }
  std::string header(const char* name) const {
    const char* v = g_mime_object_get_header(GMIME_OBJECT(msg), name);
    return v ? v : "";
  }
  bool has_header(const char* name) const { return g_mime_object_get_header(GMIME_OBJECT(msg), name) != nullptr; }
  std::string subject() const {
    const char* s = g_mime_message_get_subject(msg);
    return s ? s : "";
  }
};

inline void parse(const std::string& text, Parsed& out) {
  init();
  GMimeStream* stream = g_mime_stream_mem_new_with_buffer(text.data(), text.size());
  GMimeParser* parser = g_mime_parser_new_with_stream(stream);
  out.msg = g_mime_parser_construct_message(parser, nullptr);
  g_object_unref(parser);
  g_object_unref(stream);
  if (out.msg) out.root = read_object(g_mime_message_get_mime_part(out.msg));
}

}  // namespace gmime_tree
