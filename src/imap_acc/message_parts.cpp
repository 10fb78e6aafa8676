#include "imap_acc/message_parts.h"

#include <gmime/gmime.h>

#include "mime/charset.h"
#include "mime/gmime_init.h"
#include "mime/reading.h"
#include "util/text.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace imap_acc::message_parts {

namespace {

template <class T>
struct GPtr {
  T* p = nullptr;
  explicit GPtr(T* ptr) : p(ptr) {}
  ~GPtr() {
    if (p) g_object_unref(p);
  }
  GPtr(const GPtr&) = delete;
  GPtr& operator=(const GPtr&) = delete;
};

std::string make_valid(const char* s, gssize len = -1) {
  if (!s) return {};
  gchar* v = g_utf8_make_valid(s, len);
  std::string out(v);
  g_free(v);
  return out;
}

std::string take_string(char* s) {
  if (!s) return {};
  std::string out = make_valid(s);
  g_free(s);
  return out;
}

void add_addresses(InternetAddressList* list, std::vector<Address>& out, int depth = 0) {
  if (!list || depth > 4) return;
  int n = internet_address_list_length(list);
  for (int i = 0; i < n; ++i) {
    InternetAddress* a = internet_address_list_get_address(list, i);
    if (INTERNET_ADDRESS_IS_GROUP(a)) {
      add_addresses(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(a)), out, depth + 1);
    } else if (INTERNET_ADDRESS_IS_MAILBOX(a)) {
      const char* addr = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(a));
      if (!addr || !*addr) continue;
      out.push_back({make_valid(internet_address_get_name(a)), make_valid(addr)});
    }
  }
}

std::vector<std::string> references_of(GMimeObject* obj, const char* header) {
  std::vector<std::string> out;
  const char* raw = g_mime_object_get_header(obj, header);
  if (!raw) return out;
  GMimeReferences* refs = g_mime_references_parse(nullptr, raw);
  if (!refs) return out;
  int n = g_mime_references_length(refs);
  for (int i = 0; i < n && i < 1000; ++i) out.push_back(make_valid(g_mime_references_get_message_id(refs, i)));
  g_mime_references_free(refs);
  return out;
}

// Decoded bytes of a leaf part.
std::string decoded_bytes(GMimePart* part) {
  GMimeDataWrapper* content = g_mime_part_get_content(part);
  if (!content) return {};
  GPtr<GMimeStream> mem(g_mime_stream_mem_new());
  g_mime_data_wrapper_write_to_stream(content, mem.p);
  GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(mem.p));
  return std::string(reinterpret_cast<const char*>(bytes->data), bytes->len);
}

// The length of a leaf part's decoded bytes, counted as they stream by.
std::int64_t decoded_length(GMimePart* part) {
  GMimeDataWrapper* content = g_mime_part_get_content(part);
  if (!content) return 0;
  GPtr<GMimeStream> null(g_mime_stream_null_new());
  g_mime_data_wrapper_write_to_stream(content, null.p);
  return static_cast<std::int64_t>(GMIME_STREAM_NULL(null.p)->written);
}

// The whole attached message as it stood inside the outer one.
std::string message_bytes(GMimeMessagePart* part) {
  GMimeMessage* inner = g_mime_message_part_get_message(part);
  if (!inner) return {};
  GPtr<GMimeStream> mem(g_mime_stream_mem_new());
  g_mime_object_write_to_stream(GMIME_OBJECT(inner), nullptr, mem.p);
  GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(mem.p));
  return std::string(reinterpret_cast<const char*>(bytes->data), bytes->len);
}

std::int64_t message_length(GMimeMessagePart* part) {
  GMimeMessage* inner = g_mime_message_part_get_message(part);
  if (!inner) return 0;
  GPtr<GMimeStream> null(g_mime_stream_null_new());
  g_mime_object_write_to_stream(GMIME_OBJECT(inner), nullptr, null.p);
  return static_cast<std::int64_t>(GMIME_STREAM_NULL(null.p)->written);
}

// A part's bytes where they stand in the message, when its transfer
// encoding leaves them as they are (7bit, 8bit, binary or none): the parser
// keeps the part as a window on the message's own buffer, and a large text
// is then read without a decoded copy of it first.
std::optional<std::string_view> bytes_in_place(GMimePart* part) {
  GMimeDataWrapper* content = g_mime_part_get_content(part);
  if (!content) return std::nullopt;
  switch (g_mime_data_wrapper_get_encoding(content)) {
    case GMIME_CONTENT_ENCODING_DEFAULT:
    case GMIME_CONTENT_ENCODING_7BIT:
    case GMIME_CONTENT_ENCODING_8BIT:
    case GMIME_CONTENT_ENCODING_BINARY: break;
    default: return std::nullopt;
  }
  GMimeStream* stream = g_mime_data_wrapper_get_stream(content);
  if (!stream || !GMIME_IS_STREAM_MEM(stream)) return std::nullopt;
  GByteArray* buffer = GMIME_STREAM_MEM(stream)->buffer;
  if (!buffer) return std::nullopt;
  const gint64 size = buffer->len;
  const gint64 start = std::clamp<gint64>(stream->bound_start, 0, size);
  const gint64 end = stream->bound_end < 0 ? size : std::clamp<gint64>(stream->bound_end, start, size);
  return std::string_view(reinterpret_cast<const char*>(buffer->data) + start, static_cast<size_t>(end - start));
}

// The text of a part by the same rules as a Gmail body's: valid UTF-8 wins
// unless the label names a form that must be decoded by it.
std::string text_of(GMimePart* part) {
  const char* charset = g_mime_object_get_content_type_parameter(GMIME_OBJECT(part), "charset");
  const auto label = charset ? std::optional<std::string_view>(charset) : std::nullopt;
  if (auto in_place = bytes_in_place(part)) return mime::decode_text(*in_place, label);
  return mime::decode_text(decoded_bytes(part), label);
}

std::string mime_type_of(GMimeObject* obj) {
  GMimeContentType* ct = g_mime_object_get_content_type(obj);
  if (!ct || !g_mime_object_get_header(obj, "Content-Type")) return "application/octet-stream";
  const char* type = g_mime_content_type_get_media_type(ct);
  const char* sub = g_mime_content_type_get_media_subtype(ct);
  std::string t = type && *type ? type : "application";
  std::string s = sub && *sub ? sub : "octet-stream";
  return t + "/" + s;
}

std::optional<std::string> content_id_of(GMimeObject* obj) {
  const char* raw = g_mime_object_get_content_id(obj);
  if (!raw) return std::nullopt;
  std::string_view s = raw;
  while (!s.empty() && (s.front() == '<' || s.front() == '>')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == '<' || s.back() == '>')) s.remove_suffix(1);
  return make_valid(s.data(), static_cast<gssize>(s.size()));
}

std::string filename_of(GMimeObject* obj) {
  const char* name = g_mime_object_get_content_disposition_parameter(obj, "filename");
  if (!name || !*name) name = g_mime_object_get_content_type_parameter(obj, "name");
  return name ? make_valid(name) : std::string();
}

// The time of a date as the parser reads it: "hh:mm" standing alone (not
// followed by ":ss") as "hh:mm:00", and a zone written right after the time
// ("00:01+0800") set apart by a blank. The parser would take the minutes
// for seconds, or give midnight in UTC for a glued zone.
std::string with_seconds(std::string_view date) {
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  for (size_t i = 0; i + 2 < date.size() && i < 200; ++i) {
    if (date[i] != ':' || i == 0 || !digit(date[i - 1]) || !digit(date[i + 1]) || !digit(date[i + 2])) continue;
    size_t end = i + 3;
    std::string out(date.substr(0, end));
    if (end + 2 < date.size() && date[end] == ':' && digit(date[end + 1]) && digit(date[end + 2])) {
      out += date.substr(end, 3);
      end += 3;
    } else if (end < date.size() && (date[end] == ':' || digit(date[end]))) {
      return std::string(date);
    } else {
      out += ":00";
    }
    if (end + 1 < date.size() && (date[end] == '+' || date[end] == '-') && digit(date[end + 1])) out += ' ';
    out += date.substr(end);
    return out;
  }
  return std::string(date);
}

// A byte array over the message's own bytes, which the parser then reads in
// place: a buffer stream made from the bytes would copy them, and with them
// a message of hundreds of megabytes. It must outlive every stream and part
// made from it; nothing writes to it.
struct Borrowed {
  GByteArray* array;
  guint8* own;
  explicit Borrowed(std::string_view bytes) : array(g_byte_array_new()), own(array->data) {
    array->data = reinterpret_cast<guint8*>(const_cast<char*>(bytes.data()));
    array->len = static_cast<guint>(bytes.size());
  }
  ~Borrowed() {
    array->data = own;
    array->len = 0;
    g_byte_array_free(array, TRUE);
  }
  Borrowed(const Borrowed&) = delete;
  Borrowed& operator=(const Borrowed&) = delete;
};

bool is_empty(GMimePart* part) {
  GMimeDataWrapper* content = g_mime_part_get_content(part);
  GMimeStream* stream = content ? g_mime_data_wrapper_get_stream(content) : nullptr;
  return !stream || g_mime_stream_length(stream) == 0;
}

struct Walk {
  Parsed& out;
  AttachmentData data;
  mime::ReadLimits limits = mime::kReadLimits;
  int parts = 0;
  bool cut_short = false;  // a multipart's closing boundary is missing
  bool empty_part = false;  // a part of a multipart has no content
  std::vector<std::string> boundaries{};  // of every multipart met
  std::vector<AttachmentPart> extra_text{};
  std::optional<std::string> first_extra_text{};

  // After the walk: the other inline texts go last, and when the message had
  // no plain or HTML body the first of them is its text.
  void finish() {
    if (!out.has_text && !out.has_html && first_extra_text) {
      out.has_text = true;
      out.text = *first_extra_text;
    }
    if (cut_short && out.has_text) out.text += mime::kCutShortNotice;
    for (auto& a : extra_text) out.attachments.push_back(std::move(a));
  }

  void set_contents(AttachmentPart& a, GMimePart* part) {
    if (data == AttachmentData::kept) {
      a.data = decoded_bytes(part);
      a.size = static_cast<std::int64_t>(a.data.size());
    } else {
      a.size = decoded_length(part);
    }
  }

  void leaf(GMimePart* part, bool in_alternative, bool in_digest) {
    GMimeObject* obj = GMIME_OBJECT(part);
    const char* declared = g_mime_object_get_header(obj, "Content-Type");
    const std::string type = mime::read_type(declared ? declared : "", in_digest);
    const char* disp = g_mime_object_get_disposition(obj);
    const bool attachment_disposition = disp && g_ascii_strcasecmp(disp, "attachment") == 0;
    std::string filename = filename_of(obj);

    if (type == "text/calendar" && !out.first_calendar) out.first_calendar = decoded_bytes(part);

    const mime::PartFacts facts{type, attachment_disposition, !filename.empty(), in_alternative};
    switch (mime::role_of(facts, out.has_text, out.has_html)) {
      case mime::PartRole::plain_body:
        out.has_text = true;
        out.text = text_of(part);
        return;
      case mime::PartRole::html_body:
        out.has_html = true;
        out.html = text_of(part);
        return;
      case mime::PartRole::invitation:  // read through `first_calendar`
      case mime::PartRole::skipped:
        return;
      case mime::PartRole::other_text: {
        // Listed after the walk, so that the positions of the other
        // attachments stay what earlier versions gave them.
        AttachmentPart a;
        a.filename = mime::unnamed_name(type);
        a.mime_type = type;
        a.content_id = content_id_of(obj);
        set_contents(a, part);
        if (!out.has_text && !out.has_html && extra_text.empty()) first_extra_text = text_of(part);
        extra_text.push_back(std::move(a));
        return;
      }
      case mime::PartRole::attachment:
        break;
    }
    AttachmentPart a;
    a.filename = filename;
    a.mime_type = type;
    a.content_id = content_id_of(obj);
    set_contents(a, part);
    out.attachments.push_back(std::move(a));
  }

  void message_part(GMimeMessagePart* part, bool in_digest) {
    GMimeObject* obj = GMIME_OBJECT(part);
    AttachmentPart a;
    a.filename = filename_of(obj);
    // A digest's member without a type of its own is a message (RFC 2046).
    const bool declared = g_mime_object_get_header(obj, "Content-Type") != nullptr;
    a.mime_type = !declared && in_digest ? "message/rfc822" : mime_type_of(obj);
    a.content_id = content_id_of(obj);
    a.is_message = true;
    if (data == AttachmentData::kept) {
      a.data = message_bytes(part);
      a.size = static_cast<std::int64_t>(a.data.size());
    } else {
      a.size = message_length(part);
    }
    out.attachments.push_back(std::move(a));
  }

  void walk(GMimeObject* obj, bool in_alternative, bool in_digest, int depth) {
    if (!obj || depth > limits.max_depth || ++parts > limits.max_parts) return;
    if (GMIME_IS_MULTIPART(obj)) {
      GMimeContentType* ct = g_mime_object_get_content_type(obj);
      const char* sub = ct ? g_mime_content_type_get_media_subtype(ct) : nullptr;
      const bool alternative = sub && g_ascii_strcasecmp(sub, "alternative") == 0;
      const bool digest = sub && g_ascii_strcasecmp(sub, "digest") == 0;
      GMimeMultipart* mp = GMIME_MULTIPART(obj);
      cut_short = cut_short || !mp->write_end_boundary;
      if (const char* b = g_mime_multipart_get_boundary(mp)) boundaries.emplace_back(b);
      int n = g_mime_multipart_get_count(mp);
      for (int i = 0; i < n; ++i) walk(g_mime_multipart_get_part(mp, i), alternative, digest, depth + 1);
    } else if (GMIME_IS_MESSAGE_PART(obj)) {
      message_part(GMIME_MESSAGE_PART(obj), in_digest);
    } else if (GMIME_IS_PART(obj)) {
      if (depth > 0 && is_empty(GMIME_PART(obj))) empty_part = true;
      leaf(GMIME_PART(obj), in_alternative, in_digest);
    }
  }
};

}  // namespace

namespace {

std::optional<Parsed> parse_mended(std::string_view raw, AttachmentData data, bool parts_mended);

}  // namespace

std::optional<Parsed> parse(std::string_view raw, AttachmentData data) {
  mime::gmime_ready();
  // A body line right under the headers, with no blank line between, would
  // be read as a broken header and lost.
  std::optional<std::string> mended = mime::with_header_end(raw);
  return parse_mended(mended ? std::string_view(*mended) : raw, data, false);
}

namespace {

std::optional<Parsed> parse_mended(std::string_view raw, AttachmentData data, bool parts_mended) {
  Borrowed bytes(raw);
  GPtr<GMimeStream> stream(g_mime_stream_mem_new_with_byte_array(bytes.array));
  g_mime_stream_mem_set_owner(GMIME_STREAM_MEM(stream.p), FALSE);
  GPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.p));
  GPtr<GMimeMessage> msg(g_mime_parser_construct_message(parser.p, nullptr));
  if (!msg.p) {
    // Not readable as a message (no header block, say): kept as it came,
    // its whole text the body, rather than lost.
    Parsed p;
    p.has_text = true;
    p.text = make_valid(raw.data(), static_cast<gssize>(raw.size()));
    return p;
  }
  GMimeObject* obj = GMIME_OBJECT(msg.p);

  Parsed p;
  p.subject = make_valid(g_mime_message_get_subject(msg.p));
  add_addresses(g_mime_message_get_from(msg.p), p.from);
  add_addresses(g_mime_message_get_addresses(msg.p, GMIME_ADDRESS_TYPE_TO), p.to);
  add_addresses(g_mime_message_get_addresses(msg.p, GMIME_ADDRESS_TYPE_CC), p.cc);
  add_addresses(g_mime_message_get_reply_to(msg.p), p.reply_to);
  if (const char* raw_date = g_mime_object_get_header(obj, "Date")) {
    // A time of day without seconds ("00:01") is given them, so that the
    // parser does not take the minutes for seconds.
    std::string fixed = with_seconds(raw_date);
    GDateTime* own = fixed != raw_date ? g_mime_utils_header_decode_date(fixed.c_str()) : nullptr;
    if (GDateTime* dt = own ? own : g_mime_message_get_date(msg.p)) {
      p.has_date = true;
      p.date = take_string(g_mime_utils_header_format_date(dt));
      p.date_secs = g_date_time_to_unix(dt);
    }
    if (own) g_date_time_unref(own);
  }
  p.message_id = make_valid(g_mime_message_get_message_id(msg.p));
  p.in_reply_to = references_of(obj, "In-Reply-To");
  p.references = references_of(obj, "References");

  Walk w{p, data};
  GMimeObject* body = g_mime_message_get_mime_part(msg.p);
  w.walk(body, false, false, 0);
  // The same for a part's header block: read again with the blank lines put
  // in. Only a message with an empty part can have lost a line so.
  if (w.empty_part && !parts_mended)
    if (auto again = mime::with_part_header_ends(raw, w.boundaries)) return parse_mended(*again, data, true);
  w.finish();
  if (!body && !p.has_text) {
    // Headers only, or no header block at all: what there is, is the text.
    p.has_text = true;
    p.text = make_valid(raw.data(), static_cast<gssize>(raw.size()));
  }
  return p;
}

}  // namespace

}  // namespace imap_acc::message_parts
