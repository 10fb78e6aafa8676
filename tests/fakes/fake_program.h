#pragma once
// What the fakes' own programs (fake_google, fake_ai) share: reading their
// "--port N" and file arguments, and running until their standard input
// closes or they get SIGTERM or SIGINT.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

namespace fakes {

// "--name value" pairs; false when an argument is not one of `names` or has
// no value.
inline bool read_options(int argc, char** argv, std::initializer_list<std::string> names,
                         std::map<std::string, std::string>& out) {
  for (int i = 1; i < argc; i += 2) {
    std::string a = argv[i];
    if (i + 1 >= argc || a.rfind("--", 0) != 0) return false;
    if (std::find(names.begin(), names.end(), a.substr(2)) == names.end()) return false;
    out[a.substr(2)] = argv[i + 1];
  }
  return true;
}

// A port 1 to 65535, or nothing.
inline std::optional<int> read_port(const std::string& text) {
  char* end = nullptr;
  long p = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || p < 1 || p > 65535) return std::nullopt;
  return static_cast<int>(p);
}

// The file's JSON, or discarded JSON when it cannot be read or parsed.
inline nlohmann::json read_json_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  if (!in) return nlohmann::json(nlohmann::json::value_t::discarded);
  return nlohmann::json::parse(text.str(), nullptr, false);
}

// Blocks the stop signals in this thread; threads started after it inherit
// the mask, so that `wait_for_stop` alone takes them.
inline sigset_t block_stop_signals() {
  sigset_t s;
  sigemptyset(&s);
  sigaddset(&s, SIGTERM);
  sigaddset(&s, SIGINT);
  pthread_sigmask(SIG_BLOCK, &s, nullptr);
  return s;
}

inline void wait_for_stop(const sigset_t& stop_signals) {
  std::thread([] {
    char buf[256];
    while (read(STDIN_FILENO, buf, sizeof buf) > 0) {
    }
    kill(getpid(), SIGTERM);
  }).detach();
  int sig = 0;
  sigwait(&stop_signals, &sig);
}

}  // namespace fakes
