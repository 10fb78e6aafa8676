/*
 * Holds the updater's one shared configuration, built from the defaults on first use, and supplies
 * the real restart. Readers get a copy and replacements are swapped in, both under one mutex.
 */
#include "update/config.h"

#include <fcntl.h>
#include <unistd.h>

#include <mutex>

#include "app/app_state.h"
#include "platform/files.h"

#ifndef TB_VERSION
#define TB_VERSION "0.0.0"
#endif
#ifndef TB_UPDATE_ENDPOINT
#define TB_UPDATE_ENDPOINT ""
#endif
#ifndef TB_UPDATE_PUBKEY
#define TB_UPDATE_PUBKEY ""
#endif

namespace fs = std::filesystem;

namespace update {
namespace {

std::mutex g_mu;

Config& current() {
  // Reached only through config and set_config, which hold g_mu; the returned reference must not
  // outlive that lock.
  static Config c = default_config();
  return c;
}

fs::path own_executable() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : exe;
}

// The arguments this process was started with.
std::vector<std::string> own_arguments() {
  std::vector<std::string> out;
  auto raw = platform::read_file("/proc/self/cmdline", std::size_t(1) << 20);
  if (!raw) return out;
  std::size_t start = 0;
  for (std::size_t i = 0; i < raw->size(); ++i) {
    if ((*raw)[i] != '\0') continue;
    // Each argument ends in a zero byte: "app\0-x\0" gives "app" and "-x". Empty arguments are
    // kept.
    out.push_back(raw->substr(start, i - start));
    start = i + 1;
  }
  return out;
}

void exec_again(const fs::path& exe) {
  std::vector<std::string> args = own_arguments();
  // When the arguments cannot be read, the program still gets its own path as argument zero.
  if (args.empty()) args.push_back(exe.string());
  std::vector<char*> argv;
  // These pointers reach into `args`, which must stay unchanged until execv; the list has to end
  // in a null pointer.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  ::execv(exe.c_str(), argv.data());
}

}  // namespace

Config default_config() {
  Config c;
  c.pubkey = TB_UPDATE_PUBKEY;
  c.now = [] { return std::chrono::steady_clock::now(); };
  c.executable = own_executable;
  c.restart = exec_again;
  c.terminals = {{"x-terminal-emulator", {"-e"}}, {"gnome-terminal", {"--"}}, {"konsole", {"-e"}}, {"xterm", {"-e"}}};
  return c;
}

Config config() {
  std::lock_guard lock(g_mu);
  return current();
}

Config set_config(Config c) {
  std::lock_guard lock(g_mu);
  // After the swap `c` holds the previous configuration, which a test can put back later.
  std::swap(current(), c);
  return c;
}

std::string running_version() { return TB_VERSION; }

std::string manifest_url(const app::AppState& state) {
  const std::string& set = state.endpoints().update_manifest;
  return set.empty() ? std::string(TB_UPDATE_ENDPOINT) : set;
}

}  // namespace update
