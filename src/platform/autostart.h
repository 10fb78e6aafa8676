#pragma once
// Starting the program at login: an XDG autostart entry
// ($XDG_CONFIG_HOME/autostart, else ~/.config/autostart) that runs the
// current executable with the single argument "--hidden".
#include <filesystem>
#include <memory>
#include <string>

#include "util/result.h"

namespace platform {

inline constexpr const char* kAutostartFile = "lt.brindle.tarnbell.desktop";

class Autostart {
 public:
  virtual ~Autostart() = default;
  virtual Result<bool> is_enabled() = 0;
  virtual Status set_enabled(bool enabled) = 0;
};

// The entry for this user and the running executable.
std::unique_ptr<Autostart> make_autostart();
// The entry in `autostart_dir`, starting `exe`.
std::unique_ptr<Autostart> make_autostart(std::filesystem::path autostart_dir,
                                          std::filesystem::path exe);

// The text of the entry that starts `exe --hidden`.
std::string desktop_entry(const std::filesystem::path& exe);

}  // namespace platform
