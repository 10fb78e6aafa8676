/*
 * Looks in a local folder for a newer version and collects the notes that go with it. check reads
 * the version file first and opens the change log only once the version proves newer. Each early
 * return hands back what is known so far, so failures show as unset fields and not as errors.
 */
#include "update/check.h"

#include <cstdlib>

#include "util/text.h"
#include "mime/charset.h"
#include "update/own_file.h"
#include "update/version.h"
#include "util/json_strict.h"

namespace fs = std::filesystem;

namespace update {
namespace {

constexpr std::size_t kMaxVersionFile = std::size_t(1) << 20;
constexpr std::size_t kMaxChangelog = std::size_t(8) << 20;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The first blank-separated word of a heading's rest ("" when blank).
std::string_view first_word(std::string_view s) {
  // For " 1.2.0 - May" b stops at 1 and e at 6, giving "1.2.0"; the view points into the caller's
  // text.
  std::size_t b = 0;
  while (b < s.size() && is_blank(s[b])) ++b;
  std::size_t e = b;
  while (e < s.size() && !is_blank(s[e])) ++e;
  return s.substr(b, e - b);
}

fs::path home() {
  const char* h = std::getenv("HOME");
  return h ? fs::path(h) : fs::path();
}

}  // namespace

void to_json(nlohmann::ordered_json& j, const UpdateInfo& info) {
  j = nlohmann::ordered_json::object();
  j["current"] = info.current;
  // The key is written even without an update, as null, so readers find the same keys each time.
  j["available"] = info.available ? nlohmann::ordered_json(*info.available) : nlohmann::ordered_json(nullptr);
  j["notes"] = info.notes;
  j["source_dir"] = info.source_dir;
  j["source_found"] = info.source_found;
}

fs::path default_source_dir() {
  fs::path h = home();
  std::error_code ec;
  fs::path build = h / ".kelvora-build";
  // The error code overload keeps a missing or unreadable folder from throwing; it then counts as
  // not found.
  if (fs::is_regular_file(build / "package.json", ec)) return build;
  return h / "Documents" / "selvas-ai";
}

std::optional<std::string> read_utf8(const fs::path& path, std::size_t max_bytes) {
  auto bytes = read_own_file(path, max_bytes);
  if (!bytes || !mime::is_valid_utf8(*bytes)) return std::nullopt;
  return bytes;
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> out;
  // "a\r\nb\n" gives "a" and "b": after the last line feed nothing remains and the loop ends. The
  // views point into `text`, which must outlive them.
  while (!text.empty()) {
    auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

std::string release_notes(std::string_view changelog, std::string_view current) {
  std::string notes;
  bool first = true;
  bool in_section = false;
  for (std::string_view line : split_lines(changelog)) {
    // With current 1.1.0, "## 1.2.0" opens a section and "## 1.1.0" closes it. "### Fixed" does
    // not match, as its third character is no blank, so it stays inside its section.
    if (line.size() >= 3 && line.substr(0, 3) == "## ") in_section = is_newer(first_word(line.substr(3)), current);
    if (!in_section) continue;
    if (!first) notes += '\n';
    notes.append(line);
    first = false;
  }
  return std::string(util::text::trim(notes));
}

UpdateInfo check(const std::string& current, const fs::path& dir) {
  UpdateInfo info;
  info.current = current;
  // Only the text for display is converted; the files are opened through `dir` itself.
  info.source_dir = mime::decode_text(dir.string(), "UTF-8");
  auto text = read_utf8(dir / "package.json", kMaxVersionFile);
  if (!text) return info;
  // Set before parsing, so a version file with broken JSON still counts as found.
  info.source_found = true;
  auto json = util::parse_json_strict(*text);
  if (!json.ok() || !json->is_object()) return info;
  auto v = json->find("version");
  if (v == json->end() || !v->is_string()) return info;
  std::string candidate = v->get<std::string>();
  if (!is_newer(candidate, current)) return info;
  info.available = candidate;
  if (auto log = read_utf8(dir / "CHANGELOG.md", kMaxChangelog)) info.notes = release_notes(*log, current);
  return info;
}

}  // namespace update
