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
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "fakes/fake_program.h"
#include "fakes/google_fake.h"
#include "fakes/google_seed.h"

namespace {

int usage() {
  std::cerr << "usage: fake_google [--port N] [--seed FILE.json]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, std::string> opts;
  if (!fakes::read_options(argc, argv, {"port", "seed"}, opts)) return usage();
  int port = 0;
  if (opts.count("port")) {
    auto p = fakes::read_port(opts["port"]);
    if (!p) return usage();
    port = *p;
  }
  nlohmann::json seed = nlohmann::json::object();
  if (opts.count("seed")) {
    seed = fakes::read_json_file(opts["seed"]);
    if (seed.is_discarded()) {
      std::cerr << "fake_google: " << opts["seed"] << " is not readable JSON\n";
      return 2;
    }
  }

  // The server's threads inherit this mask; the signals are taken below.
  const sigset_t stop_signals = fakes::block_stop_signals();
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
    fakes::wait_for_stop(stop_signals);
  } catch (const std::exception& ex) {
    std::cerr << "fake_google: " << ex.what() << "\n";
    return 1;
  }
  return 0;
}
