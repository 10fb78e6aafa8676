/*
 * Checks what opening a store does to the file on disk and how errors come back to the caller. The
 * fixture tests start with a store already open as db_ on path_; the StoreOpen tests make their
 * own files in a temporary folder, so that raw SQL can shape a file before db::Db::open sees it.
 * Results are read through the store and also with raw_query on the same path, which shows the
 * stored schema and rows without the store's reading code in between.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <sqlite3.h>

#include "db/batch.h"
#include "db/stmt.h"
#include "db/store_fixture.h"

namespace {

using dbtest::msg;
using dbtest::raw_exec;
using dbtest::raw_query;
using dbtest::StoreTest;

// A new column or trigger makes the exact column list or the trigger count fail until it is
// changed here. A new table or index passes unnoticed unless its name is added to the list.
TEST_F(StoreTest, NewFileGetsWholeSchemaInWalMode) {
  auto cols = raw_query(path_, "SELECT name FROM pragma_table_info('messages') ORDER BY cid");
  std::vector<std::string> names;
  for (auto& r : cols) names.push_back(r[0]);
  EXPECT_EQ(names, (std::vector<std::string>{
                       "id", "thread_id", "from_addr", "reply_to", "to_addr", "cc", "subject",
                       "date", "snippet", "body_text", "body_html", "internal_date", "is_unread",
                       "labels", "message_id_header", "refs", "summary", "attachments", "category",
                       "snooze_until"}));
  for (const char* name : {"settings", "ai_usage", "scheduled", "projects", "thread_project",
                           "thread_summary", "invites", "msg_fts", "idx_msg_thread",
                           "idx_usage_ts", "idx_tp_project", "idx_inv_uid", "idx_msg_draft",
                           "idx_msg_snooze", "idx_msg_id_labels", "idx_msg_category",
                           "msg_fts_ad", "thread_counts", "folder_totals", "msg_counts_ai",
                           "msg_counts_ad", "msg_counts_au_old", "msg_counts_au_new", "counts_key_ai", "counts_key_ad",
                           "counts_tp_ai", "counts_tp_ad", "counts_tp_au", "msg_sub", "msg_sub_ad", "msg_sub_cursor",
                           "msg_tail", "msg_tail_ad", "msg_tail_cursor", "msg_tail_text", "msg_addr", "msg_addr_cursor",
                           "msg_addr_ai", "msg_addr_au", "msg_addr_ad"}) {
    // sqlite_master has a row for each table, index and trigger alike, so one query serves all the
    // names.
    EXPECT_EQ(one(std::string("SELECT count(*) FROM sqlite_master WHERE name = '") + name + "'"), "1")
        << name;
  }
  EXPECT_EQ(one("SELECT count(*) FROM sqlite_master WHERE name = 'idx_msg_date'"), "0");  // idx_msg_list serves
  // Inserts and updates feed the index from the store's writes, not by
  // triggers; the other triggers keep the folder counts and the address table.
  EXPECT_EQ(one("SELECT count(*) FROM sqlite_master WHERE type = 'trigger' AND name LIKE 'msg_fts%'"), "1");
  // One for msg_fts, four msg_counts, two counts_key, three counts_tp, one each for msg_sub and
  // msg_tail, three for msg_addr: 1 + 4 + 2 + 3 + 1 + 1 + 3 = 15.
  EXPECT_EQ(one("SELECT count(*) FROM sqlite_master WHERE type = 'trigger'"), "15");
  EXPECT_EQ(one("SELECT count(*) FROM msg_fts"), "0");
  EXPECT_EQ(one("PRAGMA journal_mode"), "wal");
  // Scheduled sends, drafts and settings live only here: a commit that has
  // returned must survive a power loss, which WAL with NORMAL does not give.
  auto level = db_->synchronous_level();
  ASSERT_TRUE(level.ok()) << level.error();
  // synchronous belongs to a connection and is not kept in the file, so the store has to report
  // its own level: 1 is NORMAL, 2 FULL, 3 EXTRA.
  EXPECT_GE(level.value(), 2);
  // The last connection to close normally removes both side files, so this must run while db_ is
  // open.
  EXPECT_TRUE(std::filesystem::exists(path_ + "-wal"));
  EXPECT_TRUE(std::filesystem::exists(path_ + "-shm"));
}

TEST_F(StoreTest, ReopeningChangesNothing) {
  put(msg("m1", "t1", 1, "INBOX", "Pirmas laiškas"));
  // The second handle opens the file while the fixture's own is still open and a row is stored, so
  // the schema step has to accept objects and data that are already there.
  auto again = db::Db::open(path_);
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(one("SELECT count(*) FROM sqlite_master WHERE type = 'trigger'"), "15");
  EXPECT_EQ(one("SELECT count(*) FROM pragma_table_info('messages')"), "20");
  auto hits = (*again)->search_text({"pirmas"}, 10);
  ASSERT_TRUE(hits.ok());
  EXPECT_EQ(hits->size(), 1u);
}

// The old messages table has 17 of the 20 columns and its one row was never indexed. Opening must
// add the columns with defaults, fill the index from the rows and give invites its recurrence_id
// without losing the invitation.
TEST(StoreOpen, OldFileIsMigratedAndIndexed) {
  testing_support::TempDir dir;
  std::string path = (dir / "old.sqlite3").string();
  // A store from before attachments, category, snooze time and the index.
  raw_exec(path,
           "CREATE TABLE messages (id TEXT PRIMARY KEY, thread_id TEXT NOT NULL, from_addr TEXT NOT "
           "NULL DEFAULT '', reply_to TEXT NOT NULL DEFAULT '', to_addr TEXT NOT NULL DEFAULT '', cc "
           "TEXT NOT NULL DEFAULT '', subject TEXT NOT NULL DEFAULT '', date TEXT NOT NULL DEFAULT "
           "'', snippet TEXT NOT NULL DEFAULT '', body_text TEXT NOT NULL DEFAULT '', body_html TEXT "
           "NOT NULL DEFAULT '', internal_date INTEGER NOT NULL DEFAULT 0, is_unread INTEGER NOT "
           "NULL DEFAULT 0, labels TEXT NOT NULL DEFAULT '', message_id_header TEXT NOT NULL DEFAULT "
           "'', refs TEXT NOT NULL DEFAULT '', summary TEXT);"
           "INSERT INTO messages (id, thread_id, subject, labels) VALUES ('old1', 't1', 'Žąsis "
           "skrenda', 'INBOX');"
           // Invitations from before occurrences were rows of their own.
           "CREATE TABLE invites (message_id TEXT PRIMARY KEY, uid TEXT NOT NULL DEFAULT '', method TEXT NOT "
           "NULL DEFAULT '', summary TEXT NOT NULL DEFAULT '', location TEXT NOT NULL DEFAULT '', organizer TEXT "
           "NOT NULL DEFAULT '', start_ms INTEGER NOT NULL DEFAULT 0, end_ms INTEGER NOT NULL DEFAULT 0, all_day "
           "INTEGER NOT NULL DEFAULT 0, status TEXT NOT NULL DEFAULT '', gcal_id TEXT NOT NULL DEFAULT '', "
           "imported INTEGER NOT NULL DEFAULT 0, error TEXT NOT NULL DEFAULT '', ics TEXT NOT NULL DEFAULT '', "
           "internal_date INTEGER NOT NULL DEFAULT 0, reminded INTEGER NOT NULL DEFAULT 0);"
           "INSERT INTO invites (message_id, uid, status) VALUES ('old1', 'u1', 'accepted');");
  auto store = db::Db::open(path);
  ASSERT_TRUE(store.ok()) << store.error();
  auto row = raw_query(path, "SELECT attachments, category, snooze_until FROM messages");
  ASSERT_EQ(row.size(), 1u);
  // The added columns take their defaults in the old row; raw_query shows NULL as <null>.
  EXPECT_EQ(row[0], (std::vector<std::string>{"[]", "<null>", "0"}));
  EXPECT_EQ(raw_query(path, "SELECT name FROM sqlite_master WHERE name = 'thread_counts'").size(), 1u);
  // at() throws on a missing key, so drafts must be listed even when it holds no message.
  EXPECT_EQ((*store)->folder_counts().at("drafts"), 0);
  auto m = (*store)->get("old1");
  ASSERT_TRUE(m.ok()) << m.error();
  ASSERT_TRUE(m->has_value());
  EXPECT_TRUE((*m)->attachments.empty());
  // The row is older than the index, so a hit proves that opening indexed it. zasis matches Žąsis
  // because case and diacritics are folded: Ž to z, ą to a.
  auto hits = (*store)->search_text({"zasis"}, 10);
  ASSERT_TRUE(hits.ok());
  ASSERT_EQ(hits->size(), 1u);
  EXPECT_EQ((*hits)[0].id, "old1");
  auto invite = (*store)->invite("old1");
  ASSERT_TRUE(invite);
  EXPECT_EQ(invite->status, "accepted");
  EXPECT_EQ(invite->recurrence_id, "");
  // No folder has paging marks yet: the lists show every stored row.
  auto mark = (*store)->paging_mark("inbox");
  ASSERT_TRUE(mark.ok()) << mark.error();
  EXPECT_FALSE(*mark);
}

// Each expected text is a fixed prefix, an explanation chosen by the kind of error, and SQLite's
// own message in brackets.
TEST(StoreOpen, FailuresAreToldByKindWithTheLibraryMessage) {
  testing_support::TempDir dir;
  std::string junk = (dir / "junk.sqlite3").string();
  // These bytes lack the header that a SQLite file begins with, so it is refused when first read
  // as a database.
  std::ofstream(junk) << std::string(4096, 'x');
  struct Case {
    std::string path;
    std::string expected;
  } cases[] = {
      {junk, "DB klaida: duomenų failas sugadintas (file is not a database)"},
      {(dir / "no/such/folder/x.sqlite3").string(),
       "DB klaida: duomenų failo nepavyko atidaryti rašymui (unable to open database file)"},
  };
  // SQLite creates a missing file but not missing folders, which is what makes the second case
  // fail.
  for (const auto& c : cases) {
    auto r = db::Db::open(c.path);
    ASSERT_FALSE(r.ok()) << c.path;
    EXPECT_EQ(r.error(), c.expected);
  }

  // A full disk, as the library reports it when a file may grow no more.
  sqlite3* conn = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &conn), SQLITE_OK);
  // With SQLite's usual 4096-byte pages, 8 pages are 32768 bytes: the empty table fits, but the
  // 100000-byte blob, which needs about 25 pages, does not.
  ASSERT_TRUE(db::exec_batch(conn, "PRAGMA max_page_count = 8; CREATE TABLE t (b BLOB);").ok());
  auto full = db::exec_batch(conn, "INSERT INTO t VALUES (zeroblob(100000));");
  ASSERT_FALSE(full.ok());
  EXPECT_EQ(full.error(),
            "DB klaida: diske nebeliko vietos: atlaisvinkite vietos ir bandykite dar kartą (database or disk is full)");
  auto bound = db::exec_bound(conn, "INSERT INTO t VALUES (zeroblob(?1))", int64_t{100000});
  ASSERT_FALSE(bound.ok());
  // A caller sees the same text whether the statement ran as a batch or with bound values.
  EXPECT_EQ(bound.error(), full.error());
  sqlite3_close(conn);
}

// A failure while the full-text index is being built leaves no part of it
// behind, so the next open builds it whole.
TEST(StoreOpen, IndexIsBuiltWholeOrNotAtAll) {
  testing_support::TempDir dir;
  std::string path = (dir / "s.sqlite3").string();
  // A stray trigger with one of the index's trigger names makes the batch fail midway.
  raw_exec(path,
           "CREATE TABLE junk (x);"
           "CREATE TRIGGER msg_fts_ad AFTER INSERT ON junk BEGIN SELECT 1; END;");
  auto first = db::Db::open(path);
  ASSERT_FALSE(first.ok());
  // This kind of error has no explanation of its own, so the library's message follows the prefix
  // without brackets.
  EXPECT_EQ(first.error(), "DB klaida: trigger msg_fts_ad already exists");
  // The pattern also matches the index's shadow tables, such as msg_fts_docsize. No name besides
  // the stray trigger means that whatever was created before the failing statement was rolled
  // back.
  EXPECT_EQ(raw_query(path, "SELECT name FROM sqlite_master WHERE name LIKE 'msg_fts%' "
                            "AND name != 'msg_fts_ad'").size(),
            0u);
  raw_exec(path, "DROP TRIGGER msg_fts_ad;");
  auto second = db::Db::open(path);
  ASSERT_TRUE(second.ok()) << second.error();
  // The one trigger is now the index's own msg_fts_ad, not the stray one dropped above.
  EXPECT_EQ(raw_query(path, "SELECT name FROM sqlite_master WHERE type = 'trigger' AND name LIKE "
                            "'msg_fts_%'").size(),
            1u);
}

TEST_F(StoreTest, IndexFollowsTheIndexedColumnsOnly) {
  put(msg("m1", "t1", 1, "INBOX", "senas pavadinimas"));
  auto find = [&](const char* word) {
    auto h = db_->search_text({word}, 10);
    // A failed search is recorded here before it counts as 0, so it cannot pass for an expected
    // lack of hits.
    EXPECT_TRUE(h.ok());
    return h.ok() ? h->size() : 0u;
  };
  EXPECT_EQ(find("senas"), 1u);
  // A label change does not touch the index entry (one row in the index's docsize table).
  ASSERT_TRUE(db_->set_labels("m1", {"INBOX", "STARRED"}).ok());
  EXPECT_EQ(one("SELECT count(*) FROM msg_fts_docsize"), "1");
  EXPECT_EQ(find("senas"), 1u);
  auto changed = msg("m1", "t1", 1, "INBOX", "naujas pavadinimas");
  // The same id with a new subject replaces the row. The index must lose the old words as well as
  // gain the new ones, or senas would still find m1.
  put(changed);
  EXPECT_EQ(find("senas"), 0u);
  EXPECT_EQ(find("naujas"), 1u);
  ASSERT_TRUE(db_->delete_message("m1").ok());
  EXPECT_EQ(find("naujas"), 0u);
  EXPECT_EQ(one("SELECT count(*) FROM msg_fts_docsize"), "0");
}

TEST_F(StoreTest, SettingsReadBackTheLastWrite) {
  EXPECT_FALSE(db_->get_setting("history_id").has_value());
  ASSERT_TRUE(db_->set_setting("history_id", "100").ok());
  ASSERT_TRUE(db_->set_setting("history_id", "200").ok());
  // An empty value is not a missing one: this key reads back as an empty string, while a key never
  // written gives an empty optional.
  ASSERT_TRUE(db_->set_setting("signature_html", "").ok());
  EXPECT_EQ(db_->get_setting("history_id"), "200");
  EXPECT_EQ(db_->get_setting("signature_html"), "");
  EXPECT_EQ(one("SELECT count(*) FROM settings WHERE key = 'history_id'"), "1");
  // A key with SQL in it is only ever a value.
  ASSERT_TRUE(db_->set_setting("x'); DROP TABLE settings; --", "v").ok());
  EXPECT_EQ(db_->get_setting("x'); DROP TABLE settings; --"), "v");
}

TEST_F(StoreTest, SettingReadFailureGivesNothing) {
  // The table goes from under the open store. get_setting then answers as it does for a missing
  // key, so only the write tells the caller that something failed.
  raw_exec(path_, "DROP TABLE settings;");
  EXPECT_FALSE(db_->get_setting("history_id").has_value());
  auto s = db_->set_setting("history_id", "1");
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "DB klaida: no such table: settings");
}

}  // namespace

namespace {

// The text indexes merge and buffer as the store sets them, in new files
// and in files made before (whose config tables hold the library's
// defaults, or another merge level); what they hold is still what a remake
// from the rows gives.
TEST(StoreOpen, TextIndexesGetTheirWriteSettings) {
  testing_support::TempDir dir;
  const std::string path = (dir / "selvas.sqlite3").string();
  {
    auto opened = db::Db::open(path);
    ASSERT_TRUE(opened.ok()) << opened.error();
  }
  // msg_fts loses both rows, as if they had never been set, and msg_sub gets merge level 8 through
  // FTS5's command form, an insert into the column named after the table. The next open has to put
  // both right.
  raw_exec(path, "DELETE FROM msg_fts_config WHERE k IN ('automerge', 'hashsize');"
                 "INSERT INTO msg_sub(msg_sub, rank) VALUES ('automerge', 8);");
  auto opened = db::Db::open(path);
  ASSERT_TRUE(opened.ok()) << opened.error();
  for (const char* index : {"msg_fts", "msg_sub"}) {
    auto rows = raw_query(path, std::string("SELECT k, v FROM ") + index + "_config WHERE k IN ('automerge', 'hashsize') ORDER BY k");
    // Both indexes must end alike whatever they held before; 8388608 is 8 * 1024 * 1024 bytes.
    EXPECT_EQ(rows, (std::vector<std::vector<std::string>>{{"automerge", "4"}, {"hashsize", "8388608"}})) << index;
  }
  db::DbPtr store = *opened;
  for (int batch = 0; batch < 30; ++batch) {
    ASSERT_TRUE(store->write_batch([&](db::Batch& b) -> Status {
      for (int k = 0; k < 5; ++k) {
        // n runs from 0 to 149, and ids wrap at 90, so m0 to m59 are written twice: m0 first with
        // n = 0 in t0, then with n = 90 in t12 and with another number in its subject. The indexes
        // thus have to replace entries from earlier batches, not just add new ones.
        int n = batch * 5 + k;
        TB_TRY(b.upsert(msg("m" + std::to_string(n % 90), "t" + std::to_string(n % 13), n, "INBOX",
                            "Sąskaita nr. " + std::to_string(n) + (n % 3 ? " ataskaita" : " projektas"))));
      }
      return ok();
    }).ok());
  }
  // An entry left over from the first writing of m0 to m59 would make the index differ from its
  // remake.
  EXPECT_TRUE(dbtest::index_matches_rows(path, "msg_fts"));
  EXPECT_TRUE(dbtest::index_matches_rows(path, "msg_sub"));
}

}  // namespace
