#pragma once
// A fresh store in a temp folder, plus a second raw connection for looking
// at (or tampering with) the file directly.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "db/db.h"
#include "support/temp_dir.h"

namespace dbtest {

inline db::Message msg(std::string id, std::string thread, int64_t date, std::string labels = "INBOX",
                       std::string subject = "") {
  db::Message m;
  m.id = std::move(id);
  m.thread_id = std::move(thread);
  m.internal_date = date;
  m.labels = std::move(labels);
  m.is_unread = ("," + m.labels + ",").find(",UNREAD,") != std::string::npos;
  m.subject = subject.empty() ? "Tema " + m.id : std::move(subject);
  m.from_addr = "Jonas <jonas@pvz.lt>";
  m.to_addr = "as@pvz.lt";
  m.date = "Mon, 1 Jan 2024 10:00:00 +0200";
  m.snippet = "fragmentas";
  m.body_text = "tekstas";
  return m;
}

// Runs SQL on a separate connection; returns the rows as texts.
inline std::vector<std::vector<std::string>> raw_query(const std::string& path, const std::string& sql) {
  sqlite3* c = nullptr;
  std::vector<std::vector<std::string>> rows;
  if (sqlite3_open(path.c_str(), &c) != SQLITE_OK) {
    ADD_FAILURE() << "cannot open " << path;
    sqlite3_close(c);
    return rows;
  }
  sqlite3_busy_timeout(c, 5000);
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(c, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << sqlite3_errmsg(c) << " in " << sql;
  } else {
    while (sqlite3_step(st) == SQLITE_ROW) {
      std::vector<std::string> row;
      for (int i = 0; i < sqlite3_column_count(st); ++i) {
        auto* t = sqlite3_column_text(st, i);
        row.push_back(t ? reinterpret_cast<const char*>(t) : "<null>");
      }
      rows.push_back(std::move(row));
    }
  }
  sqlite3_finalize(st);
  sqlite3_close(c);
  return rows;
}

// Whether the full-text index (or the substring index, "msg_sub") holds
// exactly the entries that making it again from the rows gives (term, row,
// column, position); the remake is rolled back. The substring index is
// filled up to its cursor: it must hold the remade entries of the rows below
// the cursor and nothing else (every row once the cursor is past the last).
inline ::testing::AssertionResult index_matches_rows(const std::string& path, const std::string& index = "msg_fts") {
  sqlite3* c = nullptr;
  if (sqlite3_open(path.c_str(), &c) != SQLITE_OK) {
    sqlite3_close(c);
    return ::testing::AssertionFailure() << "cannot open " << path;
  }
  sqlite3_busy_timeout(c, 5000);
  auto rows = [&](const char* sql) {
    std::vector<std::string> out;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(c, sql, -1, &st, nullptr) != SQLITE_OK) return out;
    while (sqlite3_step(st) == SQLITE_ROW) {
      std::string row;
      for (int i = 0; i < sqlite3_column_count(st); ++i) {
        auto* t = sqlite3_column_text(st, i);
        row += (i ? "|" : "") + std::string(t ? reinterpret_cast<const char*>(t) : "");
      }
      out.push_back(std::move(row));
    }
    sqlite3_finalize(st);
    return out;
  };
  const char* entries = "SELECT term, doc, col, offset FROM temp.entries ORDER BY 1, 2, 3, 4";
  bool made = sqlite3_exec(c, ("CREATE VIRTUAL TABLE temp.entries USING fts5vocab(main, '" + index + "', 'instance')").c_str(),
                           nullptr, nullptr, nullptr) == SQLITE_OK;
  auto kept = rows(entries);
  std::string below = "9223372036854775807";
  if (index == "msg_sub" || index == "msg_tail") {
    auto cursor = rows(("SELECT below FROM " + index + "_cursor").c_str());
    if (cursor.size() != 1) made = false;
    else below = cursor[0];
  }
  made = made && sqlite3_exec(c, ("BEGIN; INSERT INTO " + index + "(" + index + ") VALUES ('rebuild');").c_str(),
                              nullptr, nullptr, nullptr) == SQLITE_OK;
  auto remade = rows(("SELECT term, doc, col, offset FROM temp.entries WHERE doc < " + below + " ORDER BY 1, 2, 3, 4").c_str());
  sqlite3_exec(c, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(c);
  if (!made) return ::testing::AssertionFailure() << "the index of " << path << " cannot be read or made again";
  if (kept != remade)
    return ::testing::AssertionFailure() << kept.size() << " entries kept, " << remade.size() << " made from the rows";
  return ::testing::AssertionSuccess() << kept.size() << " entries";
}

// Runs the substring index's steps until no row is left for it; false when
// a step fails or the steps do not end.
inline ::testing::AssertionResult index_every_substring(db::Db& store, int rows_per_step = 300) {
  for (int steps = 0; steps < 100000; ++steps) {
    auto left = store.index_substrings(rows_per_step);
    if (!left.ok()) return ::testing::AssertionFailure() << left.error();
    if (!*left) return ::testing::AssertionSuccess() << steps + 1 << " steps";
  }
  return ::testing::AssertionFailure() << "the steps do not end";
}

// Whether the contact list's address table holds exactly the address rows
// of the messages without SPAM below its cursor.
inline ::testing::AssertionResult addresses_match_rows(const std::string& path) {
  const auto kept = raw_query(path, "SELECT internal_date, rid, sent, from_addr, to_addr, cc FROM msg_addr ORDER BY 1, 2");
  const auto made = raw_query(path,
                              "SELECT internal_date, rowid, instr(',' || labels || ',', ',SENT,') > 0, from_addr, "
                              "to_addr, cc FROM messages WHERE instr(',' || labels || ',', ',SPAM,') = 0 AND rowid < "
                              "(SELECT below FROM msg_addr_cursor) ORDER BY 1, 2");
  if (kept != made) return ::testing::AssertionFailure() << kept.size() << " rows kept, " << made.size() << " from the messages";
  return ::testing::AssertionSuccess() << kept.size() << " rows";
}

inline void raw_exec(const std::string& path, const std::string& sql) {
  sqlite3* c = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &c), SQLITE_OK);
  sqlite3_busy_timeout(c, 5000);
  char* e = nullptr;
  int rc = sqlite3_exec(c, sql.c_str(), nullptr, nullptr, &e);
  std::string msg = e ? e : "";
  sqlite3_free(e);
  sqlite3_close(c);
  ASSERT_EQ(rc, SQLITE_OK) << msg;
}

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = (dir_ / "selvas.sqlite3").string();
    auto r = db::Db::open(path_);
    ASSERT_TRUE(r.ok()) << r.error();
    db_ = *r;
  }

  void put(const db::Message& m) {
    auto s = db_->upsert(m);
    ASSERT_TRUE(s.ok()) << s.error();
  }

  std::string one(const std::string& sql) {
    auto rows = raw_query(path_, sql);
    return rows.empty() || rows[0].empty() ? "<none>" : rows[0][0];
  }

  testing_support::TempDir dir_;
  std::string path_;
  db::DbPtr db_;
};

// A store filled by the test's `fill`, with a second connection for the
// plain statements that the store's answers are checked against.
class ReferenceStoreTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    ASSERT_EQ(sqlite3_open(path_.c_str(), &ref_), SQLITE_OK);
    sqlite3_busy_timeout(ref_, 5000);
    fill();
  }
  void TearDown() override { sqlite3_close(ref_); }
  virtual void fill() = 0;

  sqlite3* ref_ = nullptr;
};

}  // namespace dbtest
