/*
 * Turns a SendInput into JSON and back, and holds the checks on values that go into header lines.
 * Text is parsed first, then the keys are read one after another, and the first bad one ends the
 * read with an error. A stored payload and a command argument pass through the same reader.
 * Reading does not check the recipients for line breaks; check_recipients is a separate step for
 * the caller.
 */
#include "mail/send_input.h"

#include "app/json_in.h"
#include "util/fmt.h"

namespace ji = app::json_in;

// Each field of the struct takes part, so a new field has to be added here too, or two different
// messages would compare equal.
bool SendInput::operator==(const SendInput& o) const {
  auto same_images = [](const std::vector<mime::InlineImage>& a, const std::vector<mime::InlineImage>& b) {
    // Compared first so that b[i] stays in range in the loop.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (a[i].token != b[i].token || a[i].name != b[i].name || a[i].data_url != b[i].data_url ||
          a[i].width != b[i].width)
        return false;
    return true;
  };
  return to == o.to && cc == o.cc && subject == o.subject && body == o.body && thread_id == o.thread_id &&
         reply_to_message_id == o.reply_to_message_id && attachments == o.attachments &&
         forward_from == o.forward_from && draft_id == o.draft_id && signature_html == o.signature_html &&
         same_images(inline_images, o.inline_images) && message_id == o.message_id;
}

namespace mail {

namespace {

Err in_field(std::string_view key, const std::string& detail) {
  return err(util::fmt("{} (field `{}`)", detail, key));
}

Result<mime::InlineImage> read_image(const ji::json& v) {
  TB_ASSIGN(auto obj, ji::Object::of(v));
  mime::InlineImage img;
  TB_ASSIGN(img.token, obj.text("token"));
  TB_ASSIGN(img.name, obj.text("name"));
  TB_ASSIGN(img.data_url, obj.text("data_url"));
  // A missing or null width leaves img.width as it was constructed. 4294967295 is the largest
  // accepted value; 4294967296, -1 and 1.5 are refused before the cast could change them.
  auto w = obj.raw().find("width");
  if (w != obj.raw().end() && !w->is_null()) {
    if (!w->is_number_unsigned() || w->get<std::uint64_t>() > 0xFFFFFFFFull)
      return err(util::fmt("invalid value: {}, expected u32", ji::describe(*w)));
    img.width = static_cast<std::uint32_t>(w->get<std::uint64_t>());
  }
  return img;
}

// Only a missing key gives an empty list; a null goes to ji::list like any other value.
template <class T, class F>
Result<std::vector<T>> list_or_empty(const ji::Object& obj, std::string_view key, F&& elem) {
  auto it = obj.raw().find(std::string(key));
  if (it == obj.raw().end()) return std::vector<T>{};
  auto r = ji::list<T>(*it, elem);
  if (!r.ok()) return in_field(key, r.error());
  return r;
}

Result<std::optional<std::string>> opt_text(const ji::Object& obj, std::string_view key) {
  auto r = obj.opt_text(key);
  if (!r.ok()) return in_field(key, r.error());
  return r;
}

Result<std::string> req_text(const ji::Object& obj, std::string_view key) {
  auto r = obj.text(key);
  if (!r.ok()) return in_field(key, r.error());
  return r;
}

// Keeps absent apart from empty: no value becomes null, while "" stays a string. For
// signature_html the two mean different things.
ji::json opt_json(const std::optional<std::string>& v) { return v ? ji::json(*v) : ji::json(nullptr); }

}  // namespace

Result<SendInput> send_input_from_json(const nlohmann::ordered_json& v) {
  TB_ASSIGN(auto obj, ji::Object::of(v));
  SendInput in;
  TB_ASSIGN(in.to, req_text(obj, "to"));
  TB_ASSIGN(in.cc, req_text(obj, "cc"));
  TB_ASSIGN(in.subject, req_text(obj, "subject"));
  TB_ASSIGN(in.body, req_text(obj, "body"));
  TB_ASSIGN(in.thread_id, opt_text(obj, "thread_id"));
  TB_ASSIGN(in.reply_to_message_id, opt_text(obj, "reply_to_message_id"));
  TB_ASSIGN(in.attachments, list_or_empty<std::string>(obj, "attachments", ji::text));
  TB_ASSIGN(in.forward_from, opt_text(obj, "forward_from"));
  TB_ASSIGN(in.draft_id, opt_text(obj, "draft_id"));
  TB_ASSIGN(in.signature_html, opt_text(obj, "signature_html"));
  TB_ASSIGN(in.inline_images, list_or_empty<mime::InlineImage>(obj, "inline_images", read_image));
  TB_ASSIGN(in.message_id, opt_text(obj, "message_id"));
  if (in.message_id && !valid_message_id(*in.message_id))
    return in_field("message_id", util::fmt("invalid value: {}", ji::describe(obj.raw().at("message_id"))));
  return in;
}

Result<SendInput> send_input_from_text(const std::string& text) {
  // The false turns off parse exceptions, so bad text comes back as a discarded value, tested
  // next.
  auto j = nlohmann::ordered_json::parse(text, nullptr, false);
  if (j.is_discarded()) return err("expected value: not valid JSON");
  return send_input_from_json(j);
}

nlohmann::ordered_json send_input_to_json(const SendInput& in) {
  ji::json j = ji::json::object();
  j["to"] = in.to;
  j["cc"] = in.cc;
  j["subject"] = in.subject;
  j["body"] = in.body;
  j["thread_id"] = opt_json(in.thread_id);
  j["reply_to_message_id"] = opt_json(in.reply_to_message_id);
  j["attachments"] = in.attachments;
  j["forward_from"] = opt_json(in.forward_from);
  j["draft_id"] = opt_json(in.draft_id);
  j["signature_html"] = opt_json(in.signature_html);
  ji::json images = ji::json::array();
  for (const auto& img : in.inline_images) {
    ji::json one;
    mime::to_json(one, img);
    images.push_back(std::move(one));
  }
  j["inline_images"] = std::move(images);
  if (in.message_id) j["message_id"] = *in.message_id;
  return j;
}

std::string send_label(const SendInput& in) {
  return util::fmt("{} → {}", in.subject.empty() ? std::string("(be temos)") : in.subject, in.to);
}

// The shortest id that passes is <a@b>, five characters. <@bc> fails because nothing stands left
// of the @, and <ab@> because nothing stands right of it.
bool valid_message_id(std::string_view id) {
  if (id.size() < 5 || id.size() > 250 || id.front() != '<' || id.back() != '>') return false;
  std::string_view inner = id.substr(1, id.size() - 2);
  size_t at = inner.find('@');
  if (at == 0 || at == std::string_view::npos || at + 1 == inner.size()) return false;
  // Read as unsigned, the bytes of non-ASCII UTF-8 text are 0x80 and up, and fail the same test as
  // DEL.
  for (unsigned char c : inner)
    if (c <= ' ' || c >= 0x7f || c == '<' || c == '>') return false;
  return true;
}

std::string send_input_to_text(const SendInput& in) {
  // An indent of -1 puts everything on one line. Invalid UTF-8 is replaced by U+FFFD, where the
  // default handler would throw.
  return send_input_to_json(in).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool has_line_break(std::string_view s) {
  // The last three are whole UTF-8 sequences, for U+0085, U+2028 and U+2029. Searching for the
  // byte 0x85 alone would also hit letters such as ą, which is C4 85.
  for (std::string_view form : {"\r", "\n", "\v", "\f", "\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9"})
    if (s.find(form) != std::string_view::npos) return true;
  return false;
}

Status check_recipients(const SendInput& in) {
  if (has_line_break(in.to) || has_line_break(in.cc)) return err("Gavėjų laukelyje negali būti eilutės lūžio");
  return ok();
}

}  // namespace mail
