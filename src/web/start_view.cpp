/*
 * Saves a drawn window as a JSON record and later puts it back into the page's document.
 * start_view_record swaps the page's data for a digest, and matching_start_view computes the same
 * digest from the new first page and compares it along with day, size and theme. A match goes to
 * with_start_view, which fills the empty root and delays the page's script. A mismatch or damaged
 * record gives no view.
 */
#include "web/start_view.h"

#include "platform/files.h"
#include "util/short_hash.h"

namespace web {
namespace {

using SortedJson = nlohmann::json;  // keys sorted: the digest does not depend on their order

// The whole record: the markup and a few short fields.
constexpr std::size_t kMaxRecord = kMaxStartMarkup + (64u << 10);

// These texts must match the built index.html byte for byte; if the entry script is written
// differently, the document keeps its ordinary script tag.
constexpr std::string_view kEmptyRoot = "<div id=\"root\"></div>";
constexpr std::string_view kHtmlOpen = "<html lang=\"lt\">";
constexpr std::string_view kEntryOpen = "<script type=\"module\" crossorigin src=\"";
constexpr std::string_view kEntryClose = "\"></script>";

// The page's script is started by the page's after-paint starter
// (ui/public/after-paint.js) once the copy is on screen: run first, it
// would hold the copy's paint back until its own first render.
void start_after_paint(std::string& doc) {
  auto open = doc.find(kEntryOpen);
  if (open == std::string::npos) return;
  auto from = open + kEntryOpen.size();
  auto close = doc.find(kEntryClose, from);
  if (close == std::string::npos) return;
  std::string entry = doc.substr(from, close - from);
  // The address goes into a quoted attribute, so one holding a quote or angle bracket is left
  // alone. An entry of "/assets/a.js" becomes data-entry="/assets/a.js".
  if (entry.find_first_of("\"<>") != std::string::npos) return;
  doc.replace(open, close + kEntryClose.size() - open,
              "<script defer src=\"/after-paint.js\" data-entry=\"" + entry + "\"></script>");
}

std::string key_of(const SortedJson& data) {
  return util::short_hash(data.dump(-1, ' ', false, SortedJson::error_handler_t::replace));
}

// A "system" view drawn dark fits only while the desktop is dark too; an unknown or empty theme
// never fits.
bool theme_fits(const std::string& theme, bool dark, const StartContext& now) {
  if (theme == "dark") return dark;
  if (theme == "light") return !dark;
  return theme == "system" && dark == now.system_dark;
}

}  // namespace

std::string start_view_key(std::string_view data_json) {
  SortedJson data = SortedJson::parse(data_json, nullptr, false);
  return data.is_discarded() ? std::string() : key_of(data);
}

Result<std::string> start_view_record(const nlohmann::ordered_json& r) {
  // The presence test must come first: r is const, and indexing a missing key of a const object is
  // undefined.
  auto has = [&](const char* k, auto test) { return r.contains(k) && (r[k].*test)(); };
  if (!r.is_object() || !r.contains("data") || !has("day", &nlohmann::ordered_json::is_string) ||
      !has("width", &nlohmann::ordered_json::is_number_integer) ||
      !has("height", &nlohmann::ordered_json::is_number_integer) || !has("theme", &nlohmann::ordered_json::is_string) ||
      !has("dark", &nlohmann::ordered_json::is_boolean) || !has("markup", &nlohmann::ordered_json::is_string))
    return err("Netinkamas lango vaizdas");
  if (r["markup"].get_ref<const std::string&>().size() > kMaxStartMarkup) return err("Per didelis lango vaizdas");
  SortedJson saved = SortedJson::object();
  // The data is written as text and parsed again into sorted keys, so {"b":1,"a":2} and
  // {"a":2,"b":1} share a digest.
  saved["key"] = start_view_key(r["data"].dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
  for (const char* k : {"day", "width", "height", "theme", "dark", "markup"}) saved[k] = SortedJson::parse(r[k].dump());
  return saved.dump(-1, ' ', false, SortedJson::error_handler_t::replace);
}

std::optional<StartView> matching_start_view(const std::filesystem::path& file, std::string_view first_page_json,
                                             const StartContext& now) {
  if (first_page_json.empty()) return std::nullopt;
  auto text = platform::read_file(file, kMaxRecord);
  if (!text) return std::nullopt;
  SortedJson r = SortedJson::parse(*text, nullptr, false);
  if (!r.is_object()) return std::nullopt;
  auto str = [&](const char* k) -> std::string {
    auto it = r.find(k);
    return it != r.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  auto num = [&](const char* k) -> long long {
    auto it = r.find(k);
    // A missing or non-integer size reads as -1, which matches no real window size.
    return it != r.end() && it->is_number_integer() ? it->get<long long>() : -1;
  };
  auto dark = r.find("dark");
  std::string key = str("key");
  // The empty check matters because text that is not JSON also has an empty key, and two empty
  // keys would compare equal.
  if (key.empty() || key != start_view_key(first_page_json) || str("day") != now.day || num("width") != now.width ||
      num("height") != now.height || dark == r.end() || !dark->is_boolean() ||
      !theme_fits(str("theme"), dark->get<bool>(), now))
    return std::nullopt;
  std::string markup = str("markup");
  if (markup.empty() || markup.size() > kMaxStartMarkup) return std::nullopt;
  return StartView{std::move(markup), dark->get<bool>()};
}

std::string with_start_view(std::string_view index_html, const StartView& view) {
  std::string doc(index_html);
  auto root = doc.find(kEmptyRoot);
  auto html = doc.find(kHtmlOpen);
  if (root == std::string::npos || (view.dark && html == std::string::npos)) return doc;
  // Both positions were found before any edit. The root is replaced first because the html tag
  // stands before it, so that tag's position stays right.
  doc.replace(root, kEmptyRoot.size(), "<div id=\"root\" inert>" + view.markup + "</div>");
  if (view.dark) doc.replace(html, kHtmlOpen.size(), "<html lang=\"lt\" class=\"dark\">");
  start_after_paint(doc);
  return doc;
}

}  // namespace web
