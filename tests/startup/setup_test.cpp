// The setup step on a temp data folder, with the real store and registry.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "accounts/accounts.h"
#include "app/app_state.h"
#include "app/state_registry.h"
#include "db/db.h"
#include "fakes/fake_vault.h"
#include "secrets/testing.h"
#include "startup/setup.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Runs the real setup step on a data folder of its own and counts the calls made to the shell. The
// data folder does not exist until a test or the setup makes it. The temporary folder is declared
// first because the path below is built from it.
struct Harness {
  testing_support::TempDir tmp;
  fs::path dir = tmp / "data" / "lt.brindle.tarnbell";
  int hidden = 0;
  int autostart = 0;

  // The login entries of this test stay in its own folder, and its secrets
  // in its own file: the setup step asks the keyring on a thread of its own,
  // which must never reach the desktop's real one.
  Harness() {
    setenv("XDG_CONFIG_HOME", (tmp / "config").c_str(), 1);
    secrets::testing::reset(&no_keyring(), false);
  }

  // Static, because the secrets code keeps a pointer to it and a keyring thread may still use it
  // after the harness that registered it is gone.
  static fakes::FakeVault& no_keyring() {
    static fakes::FakeVault v;
    return v;
  }

  Result<startup::Started> run(std::vector<std::string> args = {"/usr/bin/tarnbell"}) {
    startup::ShellPort port;
    port.hide_main_window = [this] { ++hidden; };
    port.data_dir = [this]() -> Result<fs::path> { return dir; };
    port.enable_autostart = [this] {
      ++autostart;
      return ok();
    };
    return startup::setup(args, port);
  }
};

void write_file(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

TEST(Setup, BuildsAndRegistersTheStateOverAFreshFolder) {
  Harness h;
  // Clears what an earlier test registered, so the state found below must come from this run.
  app::set_state(nullptr);
  auto r = h.run();
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->data_dir, h.dir);
  EXPECT_TRUE(fs::is_directory(h.dir));
  EXPECT_TRUE(fs::exists(h.dir / "selvas.sqlite3"));
  auto state = app::state();
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(state->dir(), h.dir);
  EXPECT_EQ(state->registry().active, "main");
  EXPECT_EQ(h.hidden, 0);
}

TEST(Setup, HiddenAsTheSecondOfThreeArgumentsHidesTheWindow) {
  Harness h;
  ASSERT_TRUE(h.run({"/usr/bin/tarnbell", "--hidden", "--other"}).ok());
  EXPECT_EQ(h.hidden, 1);
  // Near misses of the flag: a value attached to it, and capital letters.
  Harness near;
  ASSERT_TRUE(near.run({"/usr/bin/tarnbell", "--hidden=yes", "--HIDDEN"}).ok());
  EXPECT_EQ(near.hidden, 0);
}

TEST(Setup, MovesTheLegacyFolderAndOpensTheStoresInIt) {
  Harness h;
  const fs::path legacy = h.dir.parent_path() / "lt.jurvo.selvasai";
  fs::create_directories(legacy);
  {
    // The store is opened in a block of its own, so that it is closed before the setup moves the
    // folder.
    auto db = db::Db::open(legacy / "selvas.sqlite3");
    ASSERT_TRUE(db.ok()) << db.error();
    ASSERT_TRUE((*db)->set_setting("user_name", "Ona").ok());
  }
  auto r = h.run();
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_FALSE(fs::exists(legacy));
  // The name can be read just when the moved database was opened and not a new one made in its
  // place.
  EXPECT_EQ(app::state()->setting("user_name"), "Ona");
}

TEST(Setup, AnActiveMailboxWhoseStoreCannotOpenFallsBackToMain) {
  Harness h;
  fs::create_directories(h.dir);
  accounts::Store reg = accounts::Store::load(h.dir);
  accounts::Account extra;
  extra.id = "a1";
  extra.kind = accounts::Kind::Gmail;
  extra.email = "ona@example.lt";
  extra.db_file = "dezute-a1.sqlite3";
  reg.accounts.push_back(extra);
  reg.active = "a1";
  ASSERT_TRUE(reg.save(h.dir).ok());
  // The registry is valid and names a1 as active, so the setup gets as far as opening this store
  // before it fails.
  write_file(h.dir / "dezute-a1.sqlite3", std::string(4096, 'x'));  // not a database

  auto r = h.run();
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(app::state()->registry().active, "main");
  EXPECT_EQ(accounts::Store::load(h.dir).active, "main");  // written back
}

TEST(Setup, ASecondStartOnTheSameFolderStopsWhileTheFirstRuns) {
  // The lock is the kernel's (flock), not the session bus's: a second open
  // of the folder is refused, here as from another process.
  Harness h;
  auto first = h.run();
  ASSERT_TRUE(first.ok()) << first.error();
  auto second = h.run();
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error(),
            "programa jau veikia su duomenų aplanku " + h.dir.string() + "; antroji kopija nepaleidžiama");
  // Overwriting the result destroys the Started value it held. That the next run succeeds shows
  // the lock is released with it.
  first = err("the first one has quit");
  EXPECT_TRUE(h.run().ok());
}

TEST(Setup, AFolderOpenToOthersBecomesOwnerOnly) {
  // As a folder moved from its legacy place or made by an older version.
  Harness h;
  fs::create_directories(h.dir);
  ASSERT_TRUE(db::Db::open(h.dir / "selvas.sqlite3").ok());
  write_file(h.dir / "secrets.json", "{}");
  // No account in the registry owns this file, so the permissions must be tightened by what lies
  // in the folder, not by the list of accounts.
  write_file(h.dir / "dezute-a1.sqlite3-wal", "");
  fs::create_directories(h.dir / "webview");
  // Set explicitly, so the starting modes do not depend on the umask the tests run under.
  fs::permissions(h.dir, fs::perms(0755));
  for (const char* f : {"selvas.sqlite3", "secrets.json", "dezute-a1.sqlite3-wal"})
    fs::permissions(h.dir / f, fs::perms(0644));
  ASSERT_TRUE(h.run().ok());
  EXPECT_EQ(fs::status(h.dir).permissions(), fs::perms(0700));
  for (const auto& e : fs::directory_iterator(h.dir)) {
    if (!e.is_regular_file()) continue;
    // The mask 077 covers the bits of group and others: 0644 leaves 044 and fails, 0600 leaves
    // nothing and passes.
    EXPECT_EQ(e.status().permissions() & fs::perms(077), fs::perms::none) << e.path();
  }
}

TEST(Setup, FilesMadeWhileRunningAreOwnerOnlyAtOnce) {
  Harness h;
  ::umask(022);  // as a desktop session starts programs
  // Under umask 022 a new file normally comes out as 0644. The files below are made after this
  // call and nothing in the test changes their modes, so the setup has to leave a stricter umask
  // behind.
  ASSERT_TRUE(h.run().ok());
  auto state = app::state();
  ASSERT_NE(state, nullptr);
  accounts::Account a;
  ASSERT_TRUE(state
                  ->write_accounts([&](accounts::Store& r) {
                    a.id = r.new_id();
                    a.kind = accounts::Kind::Imap;
                    a.email = "ona@imone.lt";
                    a.db_file = "dezute-" + a.id + ".sqlite3";
                    a.imap = accounts::ImapConfig{"imap.imone.lt", 993, "smtp.imone.lt", 465, "ona"};
                    r.accounts.push_back(a);
                    return r.save(h.dir);
                  })
                  .ok());
  ASSERT_TRUE(app::activate(*state, a.id).ok());
  // A write to the newly activated store makes its -wal file appear, which is checked below as
  // well.
  ASSERT_TRUE(state->db()->add_scheduled("snooze", 1, "t", "x").ok());
  // Written by the test with a plain stream that asks for no special mode, as a library unaware of
  // the rule would do it.
  write_file(h.dir / "webview" / "localstorage" / "x.sqlite3", "");
  const std::vector<fs::path> made = {h.dir / "accounts.json", h.dir / a.db_file, h.dir / (a.db_file + "-wal"),
                                      h.dir / "webview" / "localstorage" / "x.sqlite3"};
  for (const auto& p : made) {
    ASSERT_TRUE(fs::exists(p)) << p;
    EXPECT_EQ(fs::status(p).permissions() & fs::perms(077), fs::perms::none) << p;
  }
  EXPECT_EQ(fs::status(h.dir / "webview").permissions() & fs::perms(077), fs::perms::none);
}

TEST(Setup, FailuresStopStartUpWithTheirText) {
  {
    Harness h;
    // Unlike an extra mailbox, the main store has nothing to fall back to, so its failure ends the
    // start.
    write_file(h.dir / "selvas.sqlite3", std::string(4096, 'x'));
    auto r = h.run();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().rfind("DB klaida: ", 0), 0u) << r.error();
  }
  {
    Harness h;
    // With a file in the parent's place the data folder cannot be created. The text comes from the
    // system and may vary, so it just has to be there.
    write_file(h.dir.parent_path(), "a file where the folder's parent belongs");
    auto r = h.run();
    ASSERT_FALSE(r.ok());
    EXPECT_FALSE(r.error().empty());
  }
  {
    Harness h;
    startup::ShellPort port;
    // The shell's own error must come through unchanged. The window callback stays unset, as no
    // hidden flag is passed.
    port.data_dir = []() -> Result<fs::path> { return err("no home folder"); };
    port.enable_autostart = [] { return ok(); };
    auto r = startup::setup({"tarnbell"}, port);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "no home folder");
  }
}

}  // namespace
