// The fake AI providers as a program of their own, for end-to-end runs
// (tests only, never installed):
//
//   fake_ai [--port N] [--rules FILE.json]
//
// Listens on 127.0.0.1 (on port N, or one the system picks), answers by the
// rules of the file (a list of rule objects, see fakes/ai_fake.h) and prints
// one JSON line once it listens:
//
//   {"base_url": "http://127.0.0.1:P", "port": P, "custom_base": "...",
//    "endpoints": {"anthropic_api", "openai_api", "gemini_api"}}
//
// "endpoints" is what `tarnbell_browser --endpoints FILE.json` reads. Runs
// until its standard input closes or it gets SIGTERM or SIGINT.
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "fakes/ai_fake.h"
#include "fakes/fake_program.h"

namespace {

int usage() {
  std::cerr << "usage: fake_ai [--port N] [--rules FILE.json]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, std::string> opts;
  if (!fakes::read_options(argc, argv, {"port", "rules"}, opts)) return usage();
  int port = 0;
  if (opts.count("port")) {
    auto p = fakes::read_port(opts["port"]);
    if (!p) return usage();
    port = *p;
  }
  nlohmann::json rules = nlohmann::json::array();
  if (opts.count("rules")) {
    rules = fakes::read_json_file(opts["rules"]);
    if (!rules.is_array()) {
      std::cerr << "fake_ai: " << opts["rules"] << " is not a JSON list of rules\n";
      return 2;
    }
  }

  const sigset_t stop_signals = fakes::block_stop_signals();
  try {
    fakes::FakeAi ai(port);
    for (const auto& r : rules) ai.add_rule(fakes::rule_from_json(r));
    const Endpoints e = ai.endpoints();
    std::cout << nlohmann::json{{"base_url", ai.base_url()},
                                {"port", ai.port()},
                                {"custom_base", ai.custom_base()},
                                {"endpoints",
                                 {{"anthropic_api", e.anthropic_api},
                                  {"openai_api", e.openai_api},
                                  {"gemini_api", e.gemini_api}}}}
                     .dump()
              << std::endl;
    fakes::wait_for_stop(stop_signals);
  } catch (const std::exception& ex) {
    std::cerr << "fake_ai: " << ex.what() << "\n";
    return 1;
  }
  return 0;
}
