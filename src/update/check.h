#pragma once
// The update source folder and what it offers: its "package.json" names a
// version, its "CHANGELOG.md" holds the release notes.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace update {

// The answer of every check (and the payload of "update-available"); its
// JSON keys are the field names, in this order.
struct UpdateInfo {
  std::string current;
  std::optional<std::string> available;  // set only when newer than current
  std::string notes;                     // empty without `available`
  std::string source_dir;                // display text; empty for the online channel
  bool source_found = false;             // "package.json" was readable as UTF-8
};

void to_json(nlohmann::ordered_json& j, const UpdateInfo& info);

// "$HOME/.kelvora-build" when it holds a "package.json" file, else
// "$HOME/Documents/selvas-ai" (whether it exists or not).
std::filesystem::path default_source_dir();

// Reads the folder's version and, when it is newer than `current`, the
// matching release notes. Keeps no state; never fails.
UpdateInfo check(const std::string& current, const std::filesystem::path& dir);

// The change-log sections whose heading names a version newer than
// `current`, headings included, trimmed.
std::string release_notes(std::string_view changelog, std::string_view current);

// Lines split at "\n", one "\r" dropped from each line's end, no empty line
// after a final line feed.
std::vector<std::string_view> split_lines(std::string_view text);

// A whole file of the folder as UTF-8 text, at most `max_bytes`; nothing
// when it cannot be read, is not valid UTF-8, or is not the user's own file
// (a link, another owner's, or writable by others: see own_file.h).
std::optional<std::string> read_utf8(const std::filesystem::path& path, std::size_t max_bytes);

}  // namespace update
