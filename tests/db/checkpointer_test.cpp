/*
 * Checks the background copying of an SQLite write-ahead log into its database file. A writer
 * connection commits page-sized rows while a Checkpointer, started on the same path with a mark in
 * pages, copies from its own thread. Growth of the main file shows that a copy took place, since
 * commits in WAL mode go to the log first. The tests also cover readers at work meanwhile, the
 * size of the log, and the writer taking over once the Checkpointer is gone.
 */
#include "db/checkpointer.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "db/store_fixture.h"
#include "support/temp_dir.h"

namespace {

using dbtest::raw_query;

// A bare WAL file with a table of page-sized rows, written by `writer`.
class CheckpointerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = (dir_.path() / "log.sqlite3").string();
    ASSERT_EQ(sqlite3_open(path_.c_str(), &writer_), SQLITE_OK);
    exec("PRAGMA journal_mode=WAL; CREATE TABLE t (x BLOB)");
  }
  // The Checkpointer is a local of each test body, so it is destroyed before the connection it was
  // given is closed here.
  void TearDown() override { sqlite3_close(writer_); }

  void exec(const std::string& sql) {
    char* msg = nullptr;
    ASSERT_EQ(sqlite3_exec(writer_, sql.c_str(), nullptr, nullptr, &msg), SQLITE_OK) << (msg ? msg : "");
  }
  // One transaction of `rows` rows of about a page each.
  void write_pages(int rows) {
    exec("BEGIN");
    for (int i = 0; i < rows; ++i) exec("INSERT INTO t VALUES (randomblob(4000))");
    exec("COMMIT");
  }
  std::uintmax_t file_size() { return std::filesystem::file_size(path_); }

  testing_support::TempDir dir_;
  std::string path_;
  sqlite3* writer_ = nullptr;
};

// Polls for about ten seconds at most, 1000 waits of 10 ms, and asks once more at the end so that
// the result is current.
bool eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 1000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return done();
}

TEST_F(CheckpointerTest, ALogPastTheMarkIsCopiedOnItsThreadAndTheWriterTakesOverWhenItStops) {
  auto started = db::Checkpointer::start(path_, writer_, 16);
  ASSERT_TRUE(started.ok()) << started.error();
  auto& checkpointer = *started.value();
  const auto empty = file_size();

  write_pages(4);  // below the mark: stays in the log
  write_pages(20);  // past it, short of twice it
  // The copy runs on another thread, so the commit may return before it is done and the file size
  // must not be read yet.
  ASSERT_TRUE(eventually([&] { return checkpointer.runs() >= 1; }));
  EXPECT_GE(file_size(), empty + 24 * 4000);
  EXPECT_EQ(raw_query(path_, "SELECT count(*) FROM t")[0][0], "24");

  // Stopped, the writer copies its log in its own commit again, at the same mark.
  started.value().reset();
  const auto before = file_size();
  // 60 pages are well past the mark of 16. The copy is now part of the commit, so the size can be
  // checked straight away without polling.
  write_pages(60);
  EXPECT_GE(file_size(), before + 60 * 4000);
}

TEST_F(CheckpointerTest, CommitsAndReadsGoOnWhileItCopiesAndTheFileStaysWhole) {
  auto started = db::Checkpointer::start(path_, writer_, 8);
  ASSERT_TRUE(started.ok()) << started.error();
  std::atomic<bool> writing{true};
  std::thread reader([&] {
    sqlite3* r = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &r), SQLITE_OK);
    // Lets the reader wait up to five seconds for a lock instead of failing at once with a busy
    // error.
    sqlite3_busy_timeout(r, 5000);
    while (writing) {
      sqlite3_stmt* st = nullptr;
      ASSERT_EQ(sqlite3_prepare_v2(r, "SELECT count(*) FROM t", -1, &st, nullptr), SQLITE_OK);
      EXPECT_EQ(sqlite3_step(st), SQLITE_ROW);
      sqlite3_finalize(st);
    }
    sqlite3_close(r);
  });
  for (int i = 0; i < 150; ++i) write_pages(5);
  writing = false;
  // Joined before the counts below, so that the reader's connection is closed and its loop has
  // ended.
  reader.join();
  EXPECT_GE(started.value()->runs(), 1);
  started.value().reset();
  EXPECT_EQ(raw_query(path_, "SELECT count(*) FROM t")[0][0], "750");
  EXPECT_EQ(raw_query(path_, "PRAGMA integrity_check")[0][0], "ok");
}

TEST_F(CheckpointerTest, UnderCommitsOneAfterAnotherTheLogStartsOverInsteadOfGrowing) {
  auto started = db::Checkpointer::start(path_, writer_, 8);
  ASSERT_TRUE(started.ok()) << started.error();
  for (int i = 0; i < 150; ++i) write_pages(5);
  // 750 pages written; the log holds a few transactions' worth at most.
  EXPECT_LT(std::filesystem::file_size(path_ + "-wal"), 200u * 4120u);
  started.value().reset();
  EXPECT_EQ(raw_query(path_, "SELECT count(*) FROM t")[0][0], "750");
}

TEST(CheckpointerStart, AFileThatCannotBeOpenedIsAnError) {
  testing_support::TempDir dir;
  // SQLite creates a missing file but not a missing directory, so opening fails and start() must
  // return that as an error.
  auto started = db::Checkpointer::start(dir.path() / "missing" / "x.sqlite3", nullptr, 16);
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error().rfind("DB klaida: ", 0), 0u);
}

}  // namespace
