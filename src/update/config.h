#pragma once
// What the updater is built with (the manifest address, the public key and
// the running version are build settings) and the seams tests replace: the
// clock of the online cache, the settling pause of the folder watcher, the
// executable that an online update replaces, the restart, and the
// terminals that open the folder's installer.
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace app {
class AppState;
}

namespace update {

// A terminal program and the arguments that come before the command it runs.
struct Terminal {
  std::string program;  // a name looked up on PATH, or a path
  std::vector<std::string> args;
};

struct Config {
  // The minisign public key file, base64-encoded (152 characters).
  std::string pubkey;
  std::function<std::chrono::steady_clock::time_point()> now;
  std::chrono::milliseconds settle{2000};
  // The program file an online update replaces.
  std::function<std::filesystem::path()> executable;
  // Starts the program anew from `exe`; does not return when it succeeds.
  std::function<void(const std::filesystem::path& exe)> restart;
  // Tried in order; the first one found runs the installer.
  std::vector<Terminal> terminals;
  // The largest package the online channel downloads.
  std::size_t max_package = std::size_t(512) << 20;
};

// The build's settings and the real seams.
Config default_config();
// The current configuration (a copy).
Config config();
// Replaces it; returns the previous one.
Config set_config(Config c);

// The running program's version, from the build.
std::string running_version();

// The address of the update manifest: the endpoints record's when a test or
// transport set one, else the build's.
std::string manifest_url(const app::AppState& state);

}  // namespace update
