#include "gmail/parse.h"

#include <limits>

#include "mime/base64.h"
#include "mime/charset.h"
#include "mime/html_text.h"
#include "gmail/invites.h"
#include "mime/attachment_types.h"
#include "util/text.h"

namespace gmail {
namespace {

using nlohmann::json;

std::string str_at(const json& obj, const char* key) {
  if (!obj.is_object()) return "";
  auto it = obj.find(key);
  return it != obj.end() && it->is_string() ? it->get<std::string>() : "";
}

const json* member(const json& obj, const char* key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

// "body"."size" when it is an integer that fits a signed 64-bit number.
int64_t body_size(const json& body) {
  const json* size = member(body, "size");
  if (!size) return 0;
  if (size->is_number_unsigned()) {
    auto v = size->get<uint64_t>();
    return v <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) ? static_cast<int64_t>(v) : 0;
  }
  if (size->is_number_integer()) return size->get<int64_t>();
  return 0;
}

// An optional sign and at least one digit; anything else, or an overflow, is 0.
int64_t parse_millis(const json& v) {
  if (!v.is_string()) return 0;
  const std::string& s = v.get_ref<const std::string&>();
  size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  if (i == s.size()) return 0;
  // Accumulate as a negative number so that the minimum value fits.
  int64_t acc = 0;
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return 0;
    int digit = s[i] - '0';
    if (acc < (kMin + digit) / 10) return 0;
    acc = acc * 10 - digit;
  }
  if (negative) return acc;
  if (acc == kMin) return 0;
  return -acc;
}

std::optional<std::string> declared_charset(const json& part) {
  const json* headers = member(part, "headers");
  std::string content_type = headers ? header(*headers, "Content-Type") : "";
  std::string_view rest(content_type);
  while (true) {
    size_t semi = rest.find(';');
    std::string_view piece = util::text::trim(rest.substr(0, semi));
    if (!piece.empty() && std::string_view(util::text::ascii_lower(piece.substr(0, 8))).starts_with("charset=")) {
      std::string_view value = piece.substr(8);
      auto strip = [](char c) { return c == ' ' || c == '"' || c == '\''; };
      while (!value.empty() && strip(value.front())) value.remove_prefix(1);
      while (!value.empty() && strip(value.back())) value.remove_suffix(1);
      return std::string(value);
    }
    if (semi == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(semi + 1);
  }
}

std::optional<std::string> content_id_of(const json& part) {
  const json* headers = member(part, "headers");
  std::string raw = headers ? header(*headers, "Content-ID") : "";
  std::string_view cid = util::text::trim(raw);
  while (!cid.empty() && cid.front() == '<') cid.remove_prefix(1);
  while (!cid.empty() && cid.back() == '>') cid.remove_suffix(1);
  if (cid.empty()) return std::nullopt;
  return std::string(cid);
}

}  // namespace

std::string header(const json& headers, std::string_view name) {
  if (!headers.is_array()) return "";
  for (const auto& h : headers) {
    const json* n = member(h, "name");
    if (!n || !n->is_string() || !util::text::iequals_ascii(n->get_ref<const std::string&>(), name)) continue;
    const json* v = member(h, "value");
    return v && v->is_string() ? v->get<std::string>() : "";
  }
  return "";
}

std::vector<std::string> label_ids(const json& array) {
  std::vector<std::string> out;
  if (!array.is_array()) return out;
  for (const auto& v : array)
    if (v.is_string()) out.push_back(v.get<std::string>());
  return out;
}

std::optional<std::string> decode_body(const json& part) {
  const json* body = member(part, "body");
  const json* data = body ? member(*body, "data") : nullptr;
  if (!data || !data->is_string()) return std::nullopt;
  auto bytes = mime::b64url_decode(data->get_ref<const std::string&>());
  if (!bytes) return std::nullopt;
  auto charset = declared_charset(part);
  return mime::decode_text(*bytes, charset ? std::optional<std::string_view>(*charset) : std::nullopt);
}

namespace {

// Real mail nests a handful of levels; a crafted message must not exhaust
// the stack, so parts below this depth are left out.
constexpr int kMaxPartDepth = 64;

// "priedas." and the subtype without its "x-" ("text/x-diff" gives
// "priedas.diff"); "priedas.txt" when the subtype is no plain word.
std::string generated_name(const std::string& mime_type) {
  size_t slash = mime_type.rfind('/');
  std::string sub = slash == std::string::npos ? mime_type : mime_type.substr(slash + 1);
  if (sub.starts_with("x-")) sub = sub.substr(2);
  if (sub.empty() || sub.size() > 16 || sub.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-") != std::string::npos)
    sub = "txt";
  return "priedas." + sub;
}

// Inline text parts of other kinds than plain, HTML and calendar: listed as
// attachments; the first one's text stands in for a missing body.
struct OtherText {
  std::vector<db::Attachment> listed;
  std::optional<std::string> first_text;
};

void walk_part(const json& part, std::optional<std::string>& text_out, std::optional<std::string>& html_out,
               std::vector<db::Attachment>& attachments, OtherText& other, int depth) {
  const std::string mime_type = str_at(part, "mimeType");
  const std::string filename = str_at(part, "filename");
  static const json kEmpty = json::object();
  const json* body_ptr = member(part, "body");
  const json& body = body_ptr ? *body_ptr : kEmpty;
  const json* att_id = member(body, "attachmentId");
  const bool has_att_id = att_id && att_id->is_string();
  const bool text_or_multipart = mime_type.starts_with("text/") || mime_type.starts_with("multipart/");

  if (has_att_id && (!filename.empty() || !text_or_multipart)) {
    db::Attachment a;
    a.attachment_id = att_id->get<std::string>();
    if (!filename.empty()) {
      a.filename = filename;
    } else if (mime_type == "message/rfc822") {
      a.filename = "laiskas.eml";
    } else {
      size_t slash = mime_type.rfind('/');
      a.filename = "priedas." + (slash == std::string::npos ? mime_type : mime_type.substr(slash + 1));
    }
    a.mime_type = mime_type;
    a.size = body_size(body);
    a.content_id = content_id_of(part);
    attachments.push_back(std::move(a));
  } else if (!has_att_id && !filename.empty()) {
    // A named part without an attachment id carries nothing we can use.
  } else if (mime_type == "text/html") {
    if (!html_out) html_out = decode_body(part);
  } else if (mime_type == "text/plain") {
    if (!text_out) text_out = decode_body(part);
  } else if (mime_type == "text/calendar") {
    std::optional<std::string> id;
    if (has_att_id) {
      id = att_id->get<std::string>();
    } else if (const json* data = member(body, "data"); data && data->is_string()) {
      if (auto bytes = mime::b64url_decode(data->get_ref<const std::string&>())) id = mime::inline_attachment_id(*bytes);
    }
    if (id) {
      db::Attachment a;
      a.attachment_id = std::move(*id);
      a.filename = "invite.ics";
      a.mime_type = "text/calendar";
      a.size = body_size(body);
      attachments.push_back(std::move(a));
    }
  } else if (mime_type.starts_with("text/")) {
    std::optional<std::string> id;
    if (has_att_id) {
      id = att_id->get<std::string>();
    } else if (const json* data = member(body, "data"); data && data->is_string()) {
      if (auto bytes = mime::b64url_decode(data->get_ref<const std::string&>())) id = mime::inline_attachment_id(*bytes);
      if (!other.first_text) other.first_text = decode_body(part);
    }
    if (id) {
      db::Attachment a;
      a.attachment_id = std::move(*id);
      a.filename = generated_name(mime_type);
      a.mime_type = mime_type;
      a.size = body_size(body);
      other.listed.push_back(std::move(a));
    }
  }

  if (depth >= kMaxPartDepth) return;
  if (const json* parts = member(part, "parts"); parts && parts->is_array())
    for (const auto& child : *parts) walk_part(child, text_out, html_out, attachments, other, depth + 1);
}

}  // namespace

void walk_parts(const json& part, std::optional<std::string>& text_out, std::optional<std::string>& html_out,
                std::vector<db::Attachment>& attachments) {
  OtherText other;
  walk_part(part, text_out, html_out, attachments, other, 0);
  if (!text_out && !html_out && other.first_text) text_out = std::move(other.first_text);
  for (auto& a : other.listed) attachments.push_back(std::move(a));
}

db::Message parse_message(const json& message) {
  static const json kEmpty = json::object();
  const json* payload_ptr = member(message, "payload");
  const json& payload = payload_ptr && payload_ptr->is_object() ? *payload_ptr : kEmpty;
  const json* headers_ptr = member(payload, "headers");
  const json& headers = headers_ptr ? *headers_ptr : kEmpty;

  std::optional<std::string> plain, html;
  db::Message m;
  walk_parts(payload, plain, html, m.attachments);
  dedupe_invites(m.attachments);
  m.body_text = plain ? *plain : html ? mime::html_to_text(*html) : "";
  m.body_html = html.value_or("");

  const json* labels_ptr = member(message, "labelIds");
  std::vector<std::string> labels = labels_ptr ? label_ids(*labels_ptr) : std::vector<std::string>{};
  for (size_t i = 0; i < labels.size(); ++i) {
    if (i) m.labels += ',';
    m.labels += labels[i];
    if (labels[i] == "UNREAD") m.is_unread = true;
  }
  m.id = str_at(message, "id");
  m.thread_id = str_at(message, "threadId");
  m.from_addr = header(headers, "From");
  m.reply_to = header(headers, "Reply-To");
  m.to_addr = header(headers, "To");
  m.cc = header(headers, "Cc");
  m.subject = header(headers, "Subject");
  m.date = header(headers, "Date");
  m.message_id_header = header(headers, "Message-ID");
  m.references = header(headers, "References");
  m.snippet = mime::html_unescape(str_at(message, "snippet"));
  const json* internal = member(message, "internalDate");
  m.internal_date = internal ? parse_millis(*internal) : 0;
  return m;
}

}  // namespace gmail
