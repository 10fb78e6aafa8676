/*
 * Assembles a message as a tree of parts and hands it, with its header lines, to the writer. The
 * body starts as plain text; an HTML twin is added when there is a signature, a placed image or a
 * link, and base64 data: images in it then move out into parts of their own. The layers go from
 * alternative to related to mixed, each added only when it has something to hold. Values from the
 * caller pass through one_line before they become part of a header line.
 */
#include "mime/outgoing.h"

#include "mime/base64.h"
#include "mime/html_text.h"
#include "util/text.h"
#include "mime/addresses.h"
#include "mime/compose_html.h"
#include "mime/header_encode.h"
#include "mime/writer.h"

namespace mime {
namespace {

// Must stay equal to the opening tag build_body writes, which is searched for again after the
// images have been moved out.
constexpr std::string_view kSignatureOpen = "<div class=\"gmail_signature\">";

struct RelatedImage {
  std::string content_id;
  std::string mime_type;
  std::string bytes;
};

// Turns data: image sources into cid: references, from the last to the first.
std::vector<RelatedImage> extract_data_images(std::string& html, const RandomFn& random) {
  std::vector<RelatedImage> related;
  auto srcs = img_srcs(html);
  int counter = 0;
  // Going backwards keeps the offsets of the sources still to come valid, since a replacement
  // shifts only what lies after it. The counter also advances past skipped sources, so the numbers
  // given to make_content_id may have gaps.
  for (auto it = srcs.rbegin(); it != srcs.rend(); ++it, ++counter) {
    const std::string& v = it->value;
    if (!v.starts_with("data:")) continue;
    size_t comma = v.find(',');
    if (comma == std::string::npos) continue;
    // In "data:image/png;base64,AAAA" the comma is at 21, so head is the 16 characters
    // "image/png;base64"; dropping the 7 of ";base64" leaves the type.
    std::string_view head = std::string_view(v).substr(5, comma - 5);
    if (!head.ends_with(";base64")) continue;
    std::string mime_type = util::text::one_line(head.substr(0, head.size() - 7));
    auto bytes = mime::b64_decode_padded(util::text::trim(std::string_view(v).substr(comma + 1)));
    // A source that does not decode stays in the HTML as it was.
    if (!bytes) continue;
    std::string cid = make_content_id(counter, random);
    html.replace(it->start, it->end - it->start, "cid:" + cid);
    related.push_back({cid, std::move(mime_type), std::move(*bytes)});
  }
  return related;
}

// Pairs are first reduced to a bare line feed, as otherwise the second replacement would turn an
// existing "\r\n" into "\r\r\n".
OutPart text_leaf(std::string_view content_type, std::string_view text) {
  // Every line end CRLF, as the canonical form of text (RFC 2046) asks.
  std::string lf = util::text::replace_all(text, "\r\n", "\n");
  return OutPart{std::string(content_type), {}, util::text::replace_all(lf, "\n", "\r\n"), {}, {}};
}

OutPart plain_part(std::string_view text) { return text_leaf("text/plain; charset=UTF-8", text); }

OutPart build_body(std::string_view body, std::string_view signature_html, const std::vector<InlineImage>& images,
                   const RandomFn& random) {
  std::string plain(util::text::trim_end(body));
  std::string html = linkify_html(plain);
  bool placed = false;
  for (const auto& img : images) {
    // An image whose token is not in the text, or whose URL is no data: image, is left out of the
    // message altogether.
    if (img.token.empty() || plain.find(img.token) == std::string::npos ||
        !img.data_url.starts_with("data:image/"))
      continue;
    // A missing width and a width of 0 both give no attribute.
    std::string width = img.width.value_or(0) > 0 ? " width=\"" + std::to_string(*img.width) + "\"" : "";
    std::string tag = "<img src=\"" + img.data_url + "\" alt=\"" + escape_html(img.name) + "\"" + width +
                      " style=\"max-width:100%;height:auto\">";
    // The HTML is searched for the escaped token and the plain text for the raw one. Both copies
    // change together, so the plain reader sees the image's name in brackets where the HTML shows
    // the picture.
    html = util::text::replace_all(html, escape_html(img.token), tag);
    plain = util::text::replace_all(plain, img.token, "[" + img.name + "]");
    placed = true;
  }
  const bool has_signature = !util::text::trim(signature_html).empty();
  if (!has_signature && !placed && html.find("<a href=") == std::string::npos) return plain_part(plain);

  // Line feeds become <br> before the signature is appended, so that those in the signature's own
  // markup are left alone.
  html = "<div dir=\"ltr\">" + util::text::replace_all(html, "\n", "<br>") + "</div>";
  if (has_signature) html += "<br><div class=\"gmail_signature\">" + std::string(signature_html) + "</div>";
  // Runs once the signature is in place, so that its data: images become related parts too.
  auto related = extract_data_images(html, random);
  if (has_signature) {
    size_t open = html.find(kSignatureOpen);
    if (open != std::string::npos) {
      size_t from = open + kSignatureOpen.size();
      size_t to = html.find(kSignatureOpen, from);
      // The signature's text runs from its opening tag to the next identical one, or to the end of
      // the HTML; the closing </div> goes with the other tags.
      std::string_view sig = std::string_view(html).substr(from, to == std::string::npos ? std::string::npos : to - from);
      plain += "\n\n";
      plain += util::text::trim(mime::html_to_text(sig));
    }
  }
  // The plain part comes first because alternatives are ordered from the simplest to the richest,
  // and readers show the last one they can. The signature text must be in `plain` by now, as it is
  // copied here.
  OutPart alt{"multipart/alternative", {}, {}, {plain_part(plain), OutPart{"text/html; charset=UTF-8", {}, html, {}, {}}},
              "=_selvas_alt_"};
  if (related.empty()) return alt;
  // The alternative goes first, since the first part of multipart/related is its root unless a
  // parameter says otherwise.
  OutPart group{"multipart/related", {}, {}, {std::move(alt)}, "=_selvas_rel_"};
  for (auto& r : related)
    group.children.push_back(OutPart{r.mime_type, {"Content-ID: <" + r.content_id + ">", "Content-Disposition: inline"},
                                     std::move(r.bytes), {}, {}});
  return group;
}

}  // namespace

void to_json(nlohmann::json& j, const InlineImage& img) {
  j = nlohmann::json::object();
  j["token"] = img.token;
  j["name"] = img.name;
  j["data_url"] = img.data_url;
  j["width"] = img.width ? nlohmann::json(*img.width) : nlohmann::json(nullptr);
}

// A separate overload because ordered_json is another type; it keeps the keys in the order they
// are set here, while json sorts them.
void to_json(nlohmann::ordered_json& j, const InlineImage& img) {
  j = nlohmann::ordered_json::object();
  j["token"] = img.token;
  j["name"] = img.name;
  j["data_url"] = img.data_url;
  j["width"] = img.width ? nlohmann::ordered_json(*img.width) : nlohmann::ordered_json(nullptr);
}

// A missing token, name or data_url throws; a missing or null width clears any value `img` held
// before.
void from_json(const nlohmann::json& j, InlineImage& img) {
  img.token = j.at("token").get<std::string>();
  img.name = j.at("name").get<std::string>();
  img.data_url = j.at("data_url").get<std::string>();
  auto w = j.find("width");
  if (w == j.end() || w->is_null())
    img.width.reset();
  else
    img.width = w->get<uint32_t>();
}

// The answered message's id is put after its own references: "<a@x>" with the id "<b@x>" gives
// "References: <a@x> <b@x>", and without references the id stands alone.
std::vector<std::string> reply_headers(std::string_view in_reply_to, std::string_view references) {
  std::string irt(util::text::trim(util::text::one_line(in_reply_to)));
  if (irt.empty()) return {};
  std::string refs(util::text::trim(util::text::one_line(references)));
  return {"In-Reply-To: " + irt, "References: " + (refs.empty() ? irt : refs + " " + irt)};
}

std::string build_mime(std::string_view to, std::string_view cc, std::string_view subject, std::string_view body,
                       std::string_view in_reply_to, std::string_view references,
                       const std::vector<OutFile>& attachments, std::string_view signature_html,
                       const std::vector<InlineImage>& inline_images,
                       const std::vector<std::string>& extra_headers, const RandomFn& random) {
  std::vector<std::string> headers;
  for (const auto& h : extra_headers) headers.push_back(util::text::one_line(h));
  headers.push_back("To: " + encode_address_list(util::text::one_line(to)));
  // A blank cc writes no line at all, whereas To and Subject are written even when empty.
  if (!util::text::trim(cc).empty()) headers.push_back("Cc: " + encode_address_list(util::text::one_line(cc)));
  headers.push_back("Subject: " + encode_subject(util::text::one_line(subject)));
  headers.push_back("MIME-Version: 1.0");
  for (auto& h : reply_headers(in_reply_to, references)) headers.push_back(std::move(h));
  OutPart content = build_body(body, signature_html, inline_images, random);
  if (attachments.empty()) return write_message(headers, content, random);

  OutPart mixed{"multipart/mixed", {}, {}, {std::move(content)}, "=_selvas_"};
  for (const auto& f : attachments) {
    // The same cleaned name goes into both Content-Type and Content-Disposition, so the two agree.
    std::string name = util::text::one_line(f.filename);
    mixed.children.push_back(OutPart{util::text::one_line(f.mime_type) + "; " + name_param(name),
                                     {"Content-Disposition: attachment; " + filename_param(name)}, f.content, {}, {}});
  }
  return write_message(headers, mixed, random);
}

}  // namespace mime
