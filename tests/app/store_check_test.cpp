// A mailbox store that is damaged at start: cut short, or with bytes
// changed and the run before ended by a kill. The window is told which
// mailbox and why, the registry keeps the mailbox, and rebuilding puts the
// damaged file aside and starts the mailbox anew.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "accounts/accounts.h"
#include "app/app_state.h"
#include "app/store_check.h"
#include "db/batch.h"
#include "secrets/testing.h"
#include "support/app_fixture.h"

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A data folder with two further mailboxes, "a" current, each store a few
// hundred messages long; closed, so its files are whole.
struct Folder {
  testing_support::TempDir dir;
  accounts::Account a, b;

  Folder() {
    testing_support::AppFixture f;
    a = f.add_imap("ona@example.lt", "Ona");
    b = f.add_gmail("jonas@example.lt");
    for (const auto& acc : {a, b}) {
      auto store = f.state().open_db(acc);
      if (!store.ok()) {
        ADD_FAILURE() << store.error();
        continue;
      }
      EXPECT_TRUE((*store)
                      ->write_batch([&](db::Batch& batch) -> Status {
                        for (int i = 0; i < 300; ++i) {
                          db::Message m;
                          m.id = acc.id + "-" + std::to_string(i);
                          m.thread_id = "t" + std::to_string(i);
                          m.subject = "Laiškas " + std::to_string(i);
                          m.body_text = std::string(900, static_cast<char>('a' + i % 26));
                          m.internal_date = i;
                          m.labels = "INBOX";
                          TB_TRY(batch.upsert(m));
                        }
                        return ok();
                      })
                      .ok());
    }
    EXPECT_TRUE(app::activate(f.state(), a.id).ok());
    fs::copy(f.dir(), dir.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    // The copies opened and closed once: their logs go into their files.
    for (const auto& acc : {a, b}) EXPECT_TRUE(db::Db::open(file(acc)).ok());
    EXPECT_FALSE(fs::exists(file(a).string() + "-wal"));
  }
  fs::path file(const accounts::Account& acc) const { return dir / acc.db_file; }

  void cut_short(const accounts::Account& acc) const { fs::resize_file(file(acc), fs::file_size(file(acc)) / 2); }
  // Bytes changed inside the file's pages, its header left sound: the store
  // opens and reads as usual, and only a check of the file tells.
  void flip_bytes(const accounts::Account& acc) const {
    std::fstream f(file(acc), std::ios::in | std::ios::out | std::ios::binary);
    const std::streamoff pages = static_cast<std::streamoff>(fs::file_size(file(acc)) / 4096);
    for (std::streamoff page = 2; page < pages; page += 3) {
      f.seekp(page * 4096);
      f.write("\x0d\xff\xff\xff\xff\xff\xff\xff", 8);
    }
  }
};

class StoreCheck : public ::testing::Test {
 protected:
  StoreCheck() { secrets::testing::reset(&vault, false); }
  ~StoreCheck() override { secrets::testing::reset(nullptr, std::nullopt); }
  fakes::FakeVault vault;
};

// Either damage at start: "main" is current, the notice names the mailbox
// with the store's reason, and the registry still holds it (active "main").
TEST_F(StoreCheck, ADamagedCurrentStoreAtStartIsToldAndKept) {
  struct Case {
    const char* what;
    void (Folder::*damage)(const accounts::Account&) const;
    bool unclean;
  } cases[] = {
      {"cut short", &Folder::cut_short, false},
      {"bytes changed, after a kill", &Folder::flip_bytes, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Folder folder;
    (folder.*c.damage)(folder.a);
    auto state = app::open_state(folder.dir.path(), {}, c.unclean);
    ASSERT_TRUE(state.ok()) << state.error();
    auto& s = **state;
    EXPECT_EQ(s.account().id, "main");
    EXPECT_EQ(s.db().get(), s.main_db().get());
    auto problems = s.store_problems();
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].account_id, folder.a.id);
    EXPECT_EQ(problems[0].mailbox, "ona@example.lt");
    EXPECT_TRUE(problems[0].can_rebuild);
    EXPECT_EQ(problems[0].reason.rfind("DB klaida: duomenų failas sugadintas (", 0), 0u) << problems[0].reason;
    auto saved = accounts::Store::load(folder.dir.path());
    EXPECT_EQ(saved.active, "main");
    ASSERT_NE(saved.get(folder.a.id), nullptr);
    EXPECT_EQ(*saved.get(folder.a.id), folder.a);
  }
}

// The other mailboxes' files are checked apart (in the background at start);
// a sound store is never noted.
TEST_F(StoreCheck, TheOtherStoresAreCheckedApart) {
  Folder folder;
  folder.flip_bytes(folder.b);
  auto state = app::open_state(folder.dir.path(), {}, true);
  ASSERT_TRUE(state.ok()) << state.error();
  auto& s = **state;
  EXPECT_EQ(s.account().id, folder.a.id);
  EXPECT_TRUE(s.store_problems().empty());
  app::check_other_stores(s);
  auto problems = s.store_problems();
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].account_id, folder.b.id);
  EXPECT_EQ(s.account().id, folder.a.id);
}

// Rebuilding: the damaged file is put aside whole under a new name, the
// mailbox starts afresh and is current, the notice is gone. "main" is not
// rebuilt.
TEST_F(StoreCheck, RebuildPutsTheDamagedFileAsideAndStartsAfresh) {
  Folder folder;
  folder.cut_short(folder.a);
  const std::string damaged = slurp(folder.file(folder.a));
  auto state = app::open_state(folder.dir.path());
  ASSERT_TRUE(state.ok()) << state.error();
  auto& s = **state;
  ASSERT_EQ(s.store_problems().size(), 1u);

  Status main = app::rebuild_store(s, "main");
  EXPECT_EQ(main.ok() ? "" : main.error(),
            "Pagrindinės dėžutės failo programa iš naujo nekuria: jame laikomi ir visi nustatymai");
  Status rebuilt = app::rebuild_store(s, folder.a.id);
  ASSERT_TRUE(rebuilt.ok()) << rebuilt.error();
  EXPECT_TRUE(s.store_problems().empty());
  EXPECT_EQ(s.account().id, folder.a.id);
  EXPECT_EQ(s.db()->message_count(), 0);
  EXPECT_EQ(s.setting("account_email"), "ona@example.lt");
  EXPECT_EQ(accounts::Store::load(folder.dir.path()).active, folder.a.id);

  std::vector<fs::path> aside;
  for (const auto& e : fs::directory_iterator(folder.dir.path()))
    if (e.path().filename().string().rfind(folder.a.db_file + ".sugadinta-", 0) == 0) aside.push_back(e.path());
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(slurp(aside[0]), damaged);
}

}  // namespace
