#pragma once
// An application state over a fresh data folder, registered as the
// process's state, with the secret store in file mode over a fake vault and
// fake platform layers. Commands can be called through the dispatcher and
// their answers awaited.
#include <filesystem>
#include <memory>
#include <string>

#include "accounts/accounts.h"
#include "app/app_state.h"
#include "app/commands.h"
#include "fakes/fake_platform.h"
#include "fakes/fake_vault.h"
#include "platform/endpoints.h"
#include "support/temp_dir.h"

namespace testing_support {

// One answer of a command.
struct Answer {
  bool handled = false;  // false: the shell would answer "Command {} not found"
  int calls = 0;         // how often the responder was called
  bool ok = false;
  app::Json value;    // the result when ok
  std::string error;  // the message when not
};

class AppFixture {
 public:
  explicit AppFixture(Endpoints endpoints = {});
  ~AppFixture();
  AppFixture(const AppFixture&) = delete;
  AppFixture& operator=(const AppFixture&) = delete;

  const std::filesystem::path& dir() const { return tmp_.path(); }
  AppState& state() { return *state_; }
  std::shared_ptr<AppState> state_ptr() { return state_; }

  // Calls a command through the dispatcher and waits for its answer.
  Answer call(const std::string& name, const app::Json& args = app::Json::object());

  // Appends a mailbox to the registry (and saves it): "dezute-<id>.sqlite3".
  accounts::Account add_gmail(const std::string& email);
  accounts::Account add_imap(const std::string& email, const std::string& name = "");

  fakes::FakeVault vault;
  std::shared_ptr<fakes::FakeAutostart> autostart = std::make_shared<fakes::FakeAutostart>();
  std::shared_ptr<fakes::FakeLinkOpener> links = std::make_shared<fakes::FakeLinkOpener>();
  std::shared_ptr<fakes::FakeFileOpener> files = std::make_shared<fakes::FakeFileOpener>();
  std::shared_ptr<fakes::FakeDataDirs> data_dirs = std::make_shared<fakes::FakeDataDirs>();

 private:
  accounts::Account add(accounts::Account a);

  TempDir tmp_;
  std::shared_ptr<AppState> state_;
};

}  // namespace testing_support
