// What the desktop's keyring costs the secret store, against a real GNOME
// Keyring on a private session bus (tests/support/keyring.h):
//   - the first call of a run (deciding the mode, reading the item), which
//     start-up makes on a thread of its own while the page loads;
//   - a later read (from memory) and a write (the whole item replaced);
//   - the same first call with no keyring on the bus (file mode).
//   build/dev/bench_keyring [--runs 20]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "secrets/secrets.h"
#include "secrets/testing.h"
#include "support/keyring.h"
#include "support/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 20;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));
  if (auto tool = testing_support::Keyring::missing_tool()) {
    std::fprintf(stderr, "missing %s\n", tool->c_str());
    return 1;
  }
  testing_support::TempDir dir;
  std::vector<double> first, later, write, none;
  {
    testing_support::Keyring keyring;
    if (!keyring.ok()) {
      std::fprintf(stderr, "the keyring did not start\n");
      return 1;
    }
    for (int i = 0; i < runs; ++i) {
      secrets::testing::reset(nullptr, std::nullopt);
      secrets::set_file(dir / "secrets.json");
      auto t0 = Clock::now();
      (void)secrets::get("google_refresh_token");
      first.push_back(ms_since(t0));
      t0 = Clock::now();
      (void)secrets::get("google_refresh_token");
      later.push_back(ms_since(t0));
      t0 = Clock::now();
      (void)secrets::set("google_refresh_token", "token-" + std::to_string(i));
      write.push_back(ms_since(t0));
    }
  }
  for (int i = 0; i < runs; ++i) {
    secrets::testing::reset(nullptr, std::nullopt);
    secrets::set_file(dir / "secrets.json");
    auto t0 = Clock::now();
    (void)secrets::get("google_refresh_token");
    none.push_back(ms_since(t0));
  }
  std::printf("keyring: first call of a run %.1f ms, later read %.3f ms, write %.1f ms (medians of %d)\n",
              median(first), median(later), median(write), runs);
  std::printf("no keyring on the bus: first call %.1f ms\n", median(none));
  return 0;
}
