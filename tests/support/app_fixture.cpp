/*
 * Gives a test the application's state over a temporary folder, with fakes for the secrets and the
 * platform services. The constructor puts these into process-wide places and the destructor clears
 * them again, so two fixtures must not overlap. Commands run by name through the real dispatcher,
 * and accounts are added through the registry's own write path.
 */
#include "support/app_fixture.h"

#include <gtest/gtest.h>

#include <future>

#include "app/dispatch.h"
#include "app/platform_services.h"
#include "util/runtime.h"
#include "app/state_registry.h"
#include "secrets/testing.h"
#include "startup/commands.h"

namespace testing_support {

AppFixture::AppFixture(Endpoints endpoints) {
  startup::install_commands();
  secrets::testing::reset(&vault, /*keychain=*/false);
  app::set_platform_services({autostart, links, files, data_dirs});
  data_dirs->dir = tmp_.path();
  auto state = app::open_state(tmp_.path(), std::move(endpoints));
  if (!state.ok()) ADD_FAILURE() << "open_state: " << state.error();
  state_ = std::move(state).value_or(nullptr);
  app::set_state(state_);
}

AppFixture::~AppFixture() {
  // Background work may still use the state and the fakes, so it must finish before they are taken
  // away.
  rt::drain();
  app::set_state(nullptr);
  app::set_platform_services({});
  secrets::testing::reset(nullptr, std::nullopt);
}

Answer AppFixture::call(const std::string& name, const app::Json& args) {
  // Shared with the callback, which may run on another thread or once more after the wait ends.
  auto answer = std::make_shared<Answer>();
  auto done = std::make_shared<std::promise<void>>();
  auto fut = done->get_future();
  answer->handled = app::command_dispatcher(name, args, [answer, done](Result<app::Json> r) {
    ++answer->calls;
    answer->ok = r.ok();
    if (r.ok())
      answer->value = r.value();
    else
      answer->error = r.error();
    // A promise can be fulfilled once; a second answer is counted but must not set it again.
    if (answer->calls == 1) done->set_value();
  });
  // An unknown command brings no answer, so waiting for one would hang.
  if (answer->handled) fut.wait();
  rt::drain();
  return *answer;
}

accounts::Account AppFixture::add(accounts::Account a) {
  Status saved = state_->write_accounts([&](accounts::Store& s) {
    a.id = s.new_id();
    a.db_file = "dezute-" + a.id + ".sqlite3";
    s.accounts.push_back(a);
    return s.save(dir());
  });
  if (!saved.ok()) ADD_FAILURE() << "saving the registry: " << saved.error();
  return a;
}

accounts::Account AppFixture::add_gmail(const std::string& email) {
  accounts::Account a;
  a.kind = accounts::Kind::Gmail;
  a.email = email;
  return add(a);
}

accounts::Account AppFixture::add_imap(const std::string& email, const std::string& name) {
  accounts::Account a;
  a.kind = accounts::Kind::Imap;
  a.email = email;
  a.name = name;
  a.imap = accounts::ImapConfig{"imap.example.lt", 993, "smtp.example.lt", 465, email};
  return add(a);
}

}  // namespace testing_support
