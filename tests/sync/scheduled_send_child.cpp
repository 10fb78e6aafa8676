// The child process of the scheduled-send kill test: opens the data folder
// as a fresh start of the program would, carries out the due items of the
// given IMAP mailbox with the real sender, and is killed at the named step
// of a send (the loop's test steps: claimed, accepted, marked, carried-out).
//
//   scheduled_send_child DATA_DIR ACCOUNT_ID PASSWORD STEP
#include <csignal>
#include <cstdio>
#include <memory>
#include <string_view>

#include "app/app_state.h"
#include "app/platform_services.h"
#include "app/state_registry.h"
#include "fakes/fake_platform.h"
#include "fakes/fake_vault.h"
#include "mail/send.h"
#include "secrets/secrets.h"
#include "secrets/testing.h"
#include "sync/jobs.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s DATA_DIR ACCOUNT_ID PASSWORD STEP\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1], account = argv[2], password = argv[3], kill_at = argv[4];
  fakes::FakeVault vault;
  secrets::testing::reset(&vault, /*keychain=*/false);
  auto data_dirs = std::make_shared<fakes::FakeDataDirs>();
  data_dirs->dir = dir;
  app::set_platform_services({std::make_shared<fakes::FakeAutostart>(), std::make_shared<fakes::FakeLinkOpener>(),
                              std::make_shared<fakes::FakeFileOpener>(), data_dirs});
  auto state = app::open_state(dir);
  if (!state.ok()) {
    std::fprintf(stderr, "open_state: %s\n", state.error().c_str());
    return 3;
  }
  app::set_state(state.value());
  if (auto s = secrets::set("imap_password:" + account, password); !s.ok()) return 4;
  if (auto s = app::activate(*state.value(), account); !s.ok()) {
    std::fprintf(stderr, "activate: %s\n", s.error().c_str());
    return 5;
  }
  auto env = mailsync::loop_env(state.value());
  env.at_step = [&](const db::Scheduled& item, std::string_view step) {
    if (item.kind == "send" && step == kill_at) std::raise(SIGKILL);
  };
  mailsync::run_due(env);
  std::fprintf(stderr, "no send was carried out\n");
  return 6;
}
