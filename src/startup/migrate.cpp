/*
 * Carries the data folder and login entry of the legacy names over to the current ones, and finds
 * the folder of login entries. The file system queries and changes report through an error_code,
 * so a failure there does not end start-up with an exception.
 */
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include "startup/setup.h"

namespace fs = std::filesystem;

namespace startup {
namespace {

constexpr const char* kLegacyDataDir = "lt.jurvo.selvasai";
constexpr const char* kLegacyEntry = "Kelvora.desktop";
constexpr const char* kCurrentEntry = "lt.brindle.tarnbell.desktop";
constexpr std::size_t kMaxEntry = 64 * 1024;

bool read_small(const fs::path& path, std::string& out) {
  std::error_code ec;
  // A failed size query returns the largest uintmax_t, so the limit turns it down too.
  if (!fs::is_regular_file(path, ec) || fs::file_size(path, ec) > kMaxEntry || ec) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  out = s.str();
  return static_cast<bool>(in) || in.eof();
}

// The entry starts our program when the program of its Exec line is named
// "tarnbell", wherever it lives.
bool starts_tarnbell(const std::string& entry) {
  std::istringstream lines(entry);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("Exec=", 0) != 0) continue;
    std::string cmd = line.substr(5);
    if (!cmd.empty() && cmd.front() == '"') {
      auto end = cmd.find('"', 1);
      // The count end - 1 leaves out both quotes: "/opt/a b/tarnbell" --hidden gives /opt/a
      // b/tarnbell, blank kept.
      cmd = cmd.substr(1, end == std::string::npos ? std::string::npos : end - 1);
    } else {
      cmd = cmd.substr(0, cmd.find(' '));
    }
    // The first Exec line decides; later ones, such as those of desktop actions, are not read.
    return fs::path(cmd).filename() == "tarnbell";
  }
  return false;
}

}  // namespace

bool hidden_requested(const std::vector<std::string>& args) {
  for (const auto& a : args)
    if (a == "--hidden") return true;
  return false;
}

void migrate_data_dir(const fs::path& dir) {
  std::error_code ec;
  // symlink_status does not follow links, so even a dangling link at dir counts as present and
  // blocks the move.
  if (fs::exists(fs::symlink_status(dir, ec))) return;
  if (!dir.has_parent_path()) return;
  fs::path legacy = dir.parent_path() / kLegacyDataDir;
  if (!fs::exists(fs::symlink_status(legacy, ec))) return;
  fs::rename(legacy, dir, ec);  // a failed move is ignored
}

fs::path autostart_dir() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is ignored and HOME is tried instead.
  if (xdg && xdg[0] == '/') return fs::path(xdg) / "autostart";
  const char* home = std::getenv("HOME");
  if (home && home[0] != '\0') return fs::path(home) / ".config" / "autostart";
  return {};
}

void migrate_autostart(const fs::path& dir, const std::function<Status()>& enable) {
  if (dir.empty()) return;
  std::error_code ec;
  bool had_legacy = fs::exists(dir / kLegacyEntry, ec);
  if (had_legacy) fs::remove(dir / kLegacyEntry, ec);
  std::string current;
  bool read = read_small(dir / kCurrentEntry, current);
  // A current entry that is missing or unreadable does not turn autostart on by itself, so a login
  // start that is switched off stays off.
  if ((had_legacy || (read && !starts_tarnbell(current))) && enable) (void)enable();
}

}  // namespace startup
