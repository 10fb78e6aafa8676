// The substring index filled step by step: a process killed at any point of
// the filling leaves a file whose index holds exactly the rows below its
// cursor, and the steps of the next process bring it to what a rebuild
// gives; emptying the mail cache starts the filling again from the first
// row.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "db/batch.h"
#include "db/store_fixture.h"
#include "util/fmt.h"

namespace {

using dbtest::msg;
using dbtest::StoreTest;

void write_numbered(db::Db& store, int from, int count) {
  ASSERT_TRUE(store.write_batch([&](db::Batch& b) -> Status {
    for (int i = from; i < from + count; ++i) {
      auto m = msg(util::fmt("m{}", i), util::fmt("t{}", i % 97), i, "INBOX", util::fmt("Sąskaita nr. {} ąžuolas", i));
      m.body_text = util::fmt("tekstas {} apie {}", i, i % 3 ? "susitikimą" : "ataskaitą");
      TB_TRY(b.upsert(m));
    }
    return ok();
  }).ok());
}

std::string first_value(const std::string& path, const std::string& sql) {
  auto rows = dbtest::raw_query(path, sql);
  return rows.empty() || rows[0].empty() ? "<none>" : rows[0][0];
}

TEST(SubstringSteps, AProcessKilledWhileFillingLeavesAnIndexTheNextOneCompletes) {
  testing_support::TempDir dir;
  const std::string path = (dir / "selvas.sqlite3").string();
  {
    auto opened = db::Db::open(path);
    ASSERT_TRUE(opened.ok()) << opened.error();
    write_numbered(**opened, 0, 3000);
  }
  // The child fills the index, one row a step, until it is killed.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto opened = db::Db::open(path);
    if (!opened.ok()) _exit(2);
    for (;;) {
      auto left = (*opened)->index_substrings(1);
      if (!left.ok()) _exit(3);
      if (!*left) _exit(4);
    }
  }
  for (int waited = 0; waited < 2000 && std::stoll(first_value(path, "SELECT below FROM msg_sub_cursor")) < 50; ++waited)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself: " << WEXITSTATUS(status);

  auto opened = db::Db::open(path);
  ASSERT_TRUE(opened.ok()) << opened.error();
  db::DbPtr store = *opened;
  const auto below = std::stoll(first_value(path, "SELECT below FROM msg_sub_cursor"));
  EXPECT_GE(below, 50);
  EXPECT_LE(below, 3001);
  EXPECT_TRUE(dbtest::index_matches_rows(path, "msg_sub"));
  write_numbered(*store, 3000, 20);
  ASSERT_TRUE(dbtest::index_every_substring(*store, 500));
  EXPECT_EQ(first_value(path, "SELECT below FROM msg_sub_cursor"), "3021");
  EXPECT_TRUE(dbtest::index_matches_rows(path, "msg_sub"));
  auto page = store->list("all", "nr. 2999 ąž", 10, std::nullopt);
  ASSERT_TRUE(page.ok()) << page.error();
  ASSERT_EQ(page->size(), 1u);
  EXPECT_EQ((*page)[0].id, "m2999");
}

TEST_F(StoreTest, SubstringStepsEmptyingTheCacheStartsTheFillingAgain) {
  write_numbered(*db_, 0, 40);
  ASSERT_TRUE(dbtest::index_every_substring(*db_));
  EXPECT_EQ(first_value(path_, "SELECT below FROM msg_sub_cursor"), "41");
  ASSERT_TRUE(db_->clear_messages().ok());
  EXPECT_EQ(first_value(path_, "SELECT below FROM msg_sub_cursor"), "0");
  EXPECT_TRUE(dbtest::index_matches_rows(path_, "msg_sub"));
  write_numbered(*db_, 100, 30);
  EXPECT_EQ(first_value(path_, "SELECT count(*) FROM msg_sub_docsize"), "0");  // left for the steps
  auto page = db_->list("all", "nr. 117", 10, std::nullopt);
  ASSERT_TRUE(page.ok()) << page.error();
  ASSERT_EQ(page->size(), 1u);
  ASSERT_TRUE(dbtest::index_every_substring(*db_));
  EXPECT_TRUE(dbtest::index_matches_rows(path_, "msg_sub"));
  EXPECT_EQ(first_value(path_, "SELECT count(*) FROM msg_sub_docsize"), "30");
}

// While most rows wait for the index, a search gives the hits of the rows
// indexed and of the newest rows not indexed yet, as many as the store
// walks; once the index has caught up, every hit again.
TEST_F(StoreTest, SubstringStepsASearchWhileFillingWalksOnlyTheNewestUnindexedRows) {
  const int total = static_cast<int>(db::kUnindexedWalk) + 1000;
  write_numbered(*db_, 0, total);
  ASSERT_TRUE(db_->index_substrings(300).ok());
  const int below = std::stoi(first_value(path_, "SELECT below FROM msg_sub_cursor"));
  ASSERT_GT(below, 1);
  ASSERT_LT(below, 1000);
  // Row i has rowid i + 1; the walk starts at the newest.
  const int first_walked = total - static_cast<int>(db::kUnindexedWalk);
  struct Case {
    int row;
    bool while_filling;
  } cases[] = {
      {0, true},                    // indexed
      {below - 2, true},            // the last row indexed
      {below - 1, false},           // the first row left for the index
      {first_walked - 1, false},    // just past the walk
      {first_walked, true},         // the oldest row walked
      {total - 1, true},            // the newest
  };
  auto found = [&](int row) {
    auto page = db_->list("all", util::fmt("nr. {} ąž", row), 100, std::nullopt);
    EXPECT_TRUE(page.ok()) << page.error();
    return page.ok() && page->size() == 1 && (*page)[0].id == util::fmt("m{}", row);
  };
  for (const auto& c : cases) EXPECT_EQ(found(c.row), c.while_filling) << "row " << c.row << " while filling";
  ASSERT_TRUE(dbtest::index_every_substring(*db_));
  for (const auto& c : cases) EXPECT_TRUE(found(c.row)) << "row " << c.row << " once indexed";
}

// A step of long texts stops before its row count, so that it stays short.
TEST_F(StoreTest, SubstringStepsAStepTakesFewerRowsWhenTheirTextsAreLong) {
  ASSERT_TRUE(db_->write_batch([&](db::Batch& b) -> Status {
    for (int i = 0; i < 6; ++i) {
      auto m = msg(util::fmt("m{}", i), "t", i);
      m.body_text = std::string(400 * 1024, 'a' + static_cast<char>(i));
      TB_TRY(b.upsert(m));
    }
    return ok();
  }).ok());
  auto left = db_->index_substrings(300);
  ASSERT_TRUE(left.ok()) << left.error();
  EXPECT_TRUE(*left);
  EXPECT_EQ(first_value(path_, "SELECT below FROM msg_sub_cursor"), "4");  // three rows, 1.2 MB
  ASSERT_TRUE(dbtest::index_every_substring(*db_));
  EXPECT_TRUE(dbtest::index_matches_rows(path_, "msg_sub"));
}

}  // namespace
