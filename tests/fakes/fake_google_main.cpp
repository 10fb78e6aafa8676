// The fake Google as a program of its own, for end-to-end runs (tests only,
// never installed):
//
//   fake_google [--port N] [--seed FILE.json]
//
// Listens on 127.0.0.1 (on port N, or one the system picks), fills its model
// from the seed file (see fakes/google_seed.h) and prints one JSON line once
// it listens:
//
//   {"base_url": "http://127.0.0.1:P", "port": P,
//    "endpoints": {"google_auth", "google_token", "gmail_api", "calendar_api"}}
//
// "endpoints" is what `tarnbell_browser --endpoints FILE.json` reads. Runs
// until its standard input closes or it gets SIGTERM or SIGINT.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>

#include "fakes/google_fake.h"
#include "fakes/google_seed.h"

namespace {

int usage() {
  std::cerr << "usage: fake_google [--port N] [--seed FILE.json]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int port = 0;
  std::string seed_file;
  for (int i = 1; i < argc; i += 2) {
    std::string a = argv[i];
    if (i + 1 >= argc) return usage();
    if (a == "--port") {
      char* end = nullptr;
      long p = std::strtol(argv[i + 1], &end, 10);
      if (*end != '\0' || p < 1 || p > 65535) return usage();
      port = static_cast<int>(p);
    } else if (a == "--seed") {
      seed_file = argv[i + 1];
    } else {
      return usage();
    }
  }

  nlohmann::json seed = nlohmann::json::object();
  if (!seed_file.empty()) {
    std::ifstream in(seed_file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    seed = nlohmann::json::parse(text.str(), nullptr, false);
    if (!in || seed.is_discarded()) {
      std::cerr << "fake_google: " << seed_file << " is not readable JSON\n";
      return 2;
    }
  }

  // The server's threads inherit this mask; the signals are taken below.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  try {
    fakes::FakeGoogle google(port);
    if (auto seeded = fakes::seed_google(google, seed); !seeded) {
      std::cerr << "fake_google: " << seeded.error() << "\n";
      return 2;
    }
    const Endpoints e = google.endpoints();
    std::cout << nlohmann::json{{"base_url", google.base_url()},
                                {"port", google.port()},
                                {"endpoints",
                                 {{"google_auth", e.google_auth},
                                  {"google_token", e.google_token},
                                  {"gmail_api", e.gmail_api},
                                  {"calendar_api", e.calendar_api}}}}
                     .dump()
              << std::endl;

    std::thread([] {
      char buf[256];
      while (read(STDIN_FILENO, buf, sizeof buf) > 0) {
      }
      kill(getpid(), SIGTERM);
    }).detach();
    int sig = 0;
    sigwait(&stop_signals, &sig);
  } catch (const std::exception& ex) {
    std::cerr << "fake_google: " << ex.what() << "\n";
    return 1;
  }
  return 0;
}
