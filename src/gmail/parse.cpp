/*
 * Turns the JSON of a fetched message into a db::Message. parse_message hands the payload to
 * walk_parts, whose Walk goes down the part tree and fills the bodies and attachments, then reads
 * the remaining fields from the headers and the top level. What a leaf part becomes depends on
 * which bodies were already found, so the order of the parts matters. The small JSON helpers
 * answer a missing or mistyped key with an empty value, which is why the code above them has no
 * error paths.
 */
#include "gmail/parse.h"

#include <limits>

#include "mime/base64.h"
#include "mime/charset.h"
#include "mime/html_text.h"
#include "mime/reading.h"
#include "mime/invites.h"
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

// The pointer leads into obj, so it is good only while that JSON lives and stays unchanged.
const json* member(const json& obj, const char* key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

// "body"."size" when it is an integer that fits a signed 64-bit number.
int64_t body_size(const json& body) {
  const json* size = member(body, "size");
  if (!size) return 0;
  // Tested first because is_number_integer() is also true for unsigned numbers, and a value above
  // the signed maximum would come out wrong from a signed read.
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
    // Tests before multiplying, since signed overflow is undefined. The division truncates toward
    // zero, which makes the limit exact: with acc at -922337203685477580 a digit 8 still fits and
    // reaches the minimum, while a 9 gives the limit -922337203685477579 and returns 0.
    if (acc < (kMin + digit) / 10) return 0;
    acc = acc * 10 - digit;
  }
  if (negative) return acc;
  // The minimum has no positive counterpart, so 9223372036854775808 without a minus sign counts as
  // an overflow.
  if (acc == kMin) return 0;
  return -acc;
}

// Goes through the pieces between semicolons and takes the first that starts with charset=, in any
// case of letters. From text/plain; charset="UTF-8" it returns UTF-8, without the quotes. The
// result is a copy because the views point into the local content_type.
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

// Strips the angle brackets, so <img1@mail> becomes img1@mail; a value of nothing but brackets
// counts as no id.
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
    // Entries without a string name are passed over, but the first entry whose name matches
    // settles the answer: if its value is not a string the result is "", and later headers of that
    // name are not tried.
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

// Undoes the base64url first and the charset second, as the charset describes the decoded bytes.
// Nothing, as opposed to an empty string, tells walk() that the body place is still free.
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

// Inline text parts of other kinds than plain, HTML and calendar: listed as
// attachments; the first one's text stands in for a missing body.
struct OtherText {
  std::vector<db::Attachment> listed;
  std::optional<std::string> first_text;
};

// State of one walk over one message. The references write straight into the caller's variables,
// while the part count and the other texts build up over the whole tree, so each message needs a
// fresh Walk.
struct Walk {
  std::optional<std::string>& text_out;
  std::optional<std::string>& html_out;
  std::vector<db::Attachment>& attachments;
  OtherText other;
  mime::ReadLimits limits = mime::kReadLimits;
  int parts = 0;

  // The id of a part's contents: Gmail's attachment id, or for contents
  // carried in the message an id that holds the bytes themselves.
  static std::optional<std::string> contents_id(const json& body) {
    const json* att_id = member(body, "attachmentId");
    if (att_id && att_id->is_string()) return att_id->get<std::string>();
    if (const json* data = member(body, "data"); data && data->is_string())
      if (auto bytes = mime::b64url_decode(data->get_ref<const std::string&>())) return mime::inline_attachment_id(*bytes);
    return std::nullopt;
  }

  // A file other than text is listed by Gmail's attachment id only, as Gmail
  // gives every one; text carried in the message is kept by its bytes.
  void list(const json& part, const json& body, std::string filename, const std::string& type,
            std::vector<db::Attachment>& into) {
    const json* att_id = member(body, "attachmentId");
    // Decides before contents_id() is asked, because that would also make an id from the bytes of
    // a non-text part.
    if (!type.starts_with("text/") && !(att_id && att_id->is_string())) return;
    auto id = contents_id(body);
    if (!id) return;
    db::Attachment a;
    a.attachment_id = std::move(*id);
    a.filename = filename.empty() ? mime::unnamed_name(type) : std::move(filename);
    a.mime_type = type;
    a.size = body_size(body);
    a.content_id = content_id_of(part);
    into.push_back(std::move(a));
  }

  void walk(const json& part, bool in_alternative, bool in_digest, int depth) {
    // The count covers the whole tree, containers included, and is not lowered on the way back up.
    // Once it passes the limit every later part returns here, and what was gathered before stays.
    if (depth > limits.max_depth || ++parts > limits.max_parts) return;
    const json* headers = member(part, "headers");
    std::string declared = headers ? header(*headers, "Content-Type") : "";
    // Gmail's mimeType stands in only when the part has no Content-Type header value of its own.
    if (declared.empty()) declared = str_at(part, "mimeType");
    const std::string type = mime::read_type(declared, in_digest);
    std::string filename = str_at(part, "filename");
    // Static, so that the reference body below stays valid for a part without a body.
    static const json kEmpty = json::object();
    const json* body_ptr = member(part, "body");
    const json& body = body_ptr ? *body_ptr : kEmpty;

    if (type.starts_with("multipart/")) {
      // Both flags describe the immediate parent only: the children of a multipart/related inside
      // a multipart/alternative are walked with in_alternative false. The digest flag matters
      // because MIME gives the parts of a digest another default type, message/rfc822.
      const bool alternative = type == "multipart/alternative", digest = type == "multipart/digest";
      if (const json* children = member(part, "parts"); children && children->is_array())
        for (const auto& child : *children) walk(child, alternative, digest, depth + 1);
      return;
    }
    // Comes before the roles are assigned, so that the text inside an attached message cannot
    // become the body of this one. A message/external-body part goes on to role_of() like any
    // other leaf.
    if (type.starts_with("message/") && type != "message/external-body") {
      // An attached message is a file; its own body is not this message's.
      list(part, body, std::move(filename), type, attachments);
      return;
    }
    const std::string disposition = headers ? header(*headers, "Content-Disposition") : "";
    const bool attachment_disposition = util::text::ascii_lower(util::text::trim_ascii(disposition)).starts_with("attachment");
    const mime::PartFacts facts{type, attachment_disposition, !filename.empty(), in_alternative};
    switch (mime::role_of(facts, text_out.has_value(), html_out.has_value())) {
      case mime::PartRole::plain_body:
      case mime::PartRole::html_body: {
        auto& out = type == "text/plain" ? text_out : html_out;
        out = decode_body(part);
        // Contents kept apart (an attachment id, no data) cannot be read
        // here: a named part is offered as its file, an unnamed one leaves
        // the body to a later part.
        if (!out && !filename.empty()) list(part, body, std::move(filename), type, attachments);
        return;
      }
      case mime::PartRole::invitation: {
        // An invitation is listed under a fixed name and type, whatever the part itself says.
        // Without an attachment id or decodable data there is nothing to open, so it is left out.
        auto id = contents_id(body);
        if (!id) return;
        db::Attachment a;
        a.attachment_id = std::move(*id);
        a.filename = "invite.ics";
        a.mime_type = "text/calendar";
        a.size = body_size(body);
        attachments.push_back(std::move(a));
        return;
      }
      case mime::PartRole::other_text: {
        const json* data = member(body, "data");
        // When decoding fails, first_text stays empty and the next such part gets its chance. The
        // part is listed either way, with an empty name so that list() generates one.
        if (data && data->is_string() && !other.first_text) other.first_text = decode_body(part);
        list(part, body, "", type, other.listed);
        return;
      }
      case mime::PartRole::attachment: {
        // A named part with neither an attachment id nor data carries nothing.
        list(part, body, std::move(filename), type, attachments);
        return;
      }
      case mime::PartRole::skipped:
        return;
    }
  }
};

}  // namespace

void walk_parts(const json& part, std::optional<std::string>& text_out, std::optional<std::string>& html_out,
                std::vector<db::Attachment>& attachments) {
  Walk w{text_out, html_out, attachments, {}};
  w.walk(part, false, false, 0);
  if (!text_out && !html_out && w.other.first_text) text_out = std::move(w.other.first_text);
  for (auto& a : w.other.listed) attachments.push_back(std::move(a));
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
  // Has to follow the walk, which may have listed several invitations.
  mime::dedupe_invites(m.attachments);
  // Plain text wins whenever it was found, even if empty; the HTML is converted to text only when
  // there is no plain body.
  m.body_text = plain ? *plain : html ? mime::html_to_text(*html) : "";
  m.body_html = html.value_or("");

  const json* labels_ptr = member(message, "labelIds");
  std::vector<std::string> labels = labels_ptr ? label_ids(*labels_ptr) : std::vector<std::string>{};
  // Joins the labels with commas, so INBOX and UNREAD are stored as INBOX,UNREAD. The label test
  // in the synchronisation splits at the same commas, so the separator must stay the same in both.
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
  // parse_millis() accepts only a string of digits with an optional sign; a JSON number gives 0,
  // like a missing date.
  m.internal_date = internal ? parse_millis(*internal) : 0;
  return m;
}

}  // namespace gmail
