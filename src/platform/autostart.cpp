/*
 * Switches start at login on and off by writing or deleting one desktop entry, and reads the state
 * back from that same file. The make_autostart without arguments takes the directory from the
 * environment and the executable from /proc; both forms hand them to XdgAutostart. Enabling writes
 * the text of desktop_entry through replace_file.
 */
#include "platform/autostart.h"

#include <cstdlib>
#include <system_error>

#include "platform/files.h"

namespace platform {
namespace {

// The escapes of a desktop-entry string value.
std::string string_value(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

// One argument of an Exec line: quoted, with the quoting escapes and then
// the escapes of a string value applied.
std::string exec_arg(const std::string& arg) {
  std::string quoted = "\"";
  for (char c : arg) {
    // Quoting must come before string_value, which then doubles the backslashes added here: $
    // becomes \$ and ends as \\$, and one backslash ends as four.
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    // A single % would start a field code in an Exec line; %% stands for the character itself.
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  return string_value(quoted);
}

class XdgAutostart final : public Autostart {
 public:
  XdgAutostart(std::optional<std::filesystem::path> dir, std::filesystem::path exe)
      : dir_(std::move(dir)), exe_(std::move(exe)) {}

  Result<bool> is_enabled() override {
    if (!dir_) return err(kNoHome);
    auto text = read_file(*dir_ / kAutostartFile, 1 << 20);
    // A missing, unreadable or oversized entry counts as switched off, not as an error.
    if (!text) return false;
    // The leading newline ties the match to the start of a line, so a key that merely ends in
    // "Hidden" does not count.
    return text->find("\nHidden=true") == std::string::npos;
  }

  Status set_enabled(bool enabled) override {
    if (!dir_) return err(kNoHome);
    auto path = *dir_ / kAutostartFile;
    std::error_code ec;
    if (!enabled) {
      // Removing a file that is not there sets no error, so switching off twice succeeds. This
      // path does not need exe_.
      std::filesystem::remove(path, ec);
      if (ec) return err(ec.message());
      return ok();
    }
    if (exe_.empty()) return err("nežinomas programos kelias");
    std::filesystem::create_directories(*dir_, ec);
    if (ec) return err(ec.message());
    // The temporary file sits beside the entry, which keeps the rename within one directory.
    auto tmp = path;
    tmp += ".tmp";
    if (auto f = replace_file(path, tmp, desktop_entry(exe_), std::nullopt)) return err(f->text);
    return ok();
  }

 private:
  static constexpr const char* kNoHome = "HOME nenustatytas";
  std::optional<std::filesystem::path> dir_;
  std::filesystem::path exe_;
};

std::optional<std::filesystem::path> autostart_dir() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && *xdg == '/') return std::filesystem::path(xdg) / "autostart";
  const char* home = std::getenv("HOME");
  if (!home || !*home) return std::nullopt;
  return std::filesystem::path(home) / ".config" / "autostart";
}

}  // namespace

// Exec is a command line and needs quoting; TryExec holds a bare path, so it gets the string
// escapes alone.
std::string desktop_entry(const std::filesystem::path& exe) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Tarnbell\n"
         "Exec=" + exec_arg(exe.string()) + " --hidden\n"
         // A removed program's entry is skipped by the session, not run.
         "TryExec=" + string_value(exe.string()) + "\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

std::unique_ptr<Autostart> make_autostart() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // An empty path makes set_enabled(true) fail with an error, while reading the state and
  // switching off still work.
  if (ec) exe.clear();
  return std::make_unique<XdgAutostart>(autostart_dir(), exe);
}

std::unique_ptr<Autostart> make_autostart(std::filesystem::path autostart_dir,
                                          std::filesystem::path exe) {
  return std::make_unique<XdgAutostart>(std::move(autostart_dir), std::move(exe));
}

}  // namespace platform
