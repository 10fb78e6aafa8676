// Files as earlier builds wrote them, made here from the statements those
// builds ran, open into the shape a new file has and keep what they hold.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <string>
#include <vector>

#include "db/counts.h"
#include "db/old_statements.h"
#include "db/store_fixture.h"

namespace {

using dbtest::raw_exec;
using dbtest::raw_query;
using Rows = std::vector<std::vector<std::string>>;

// The tables as the first builds made them, with the columns those builds
// added at once and the date index they had.
constexpr const char* kFirstTables = R"sql(
PRAGMA journal_mode=WAL;
CREATE TABLE messages (
  id TEXT PRIMARY KEY,
  thread_id TEXT NOT NULL,
  from_addr TEXT NOT NULL DEFAULT '',
  reply_to TEXT NOT NULL DEFAULT '',
  to_addr TEXT NOT NULL DEFAULT '',
  cc TEXT NOT NULL DEFAULT '',
  subject TEXT NOT NULL DEFAULT '',
  date TEXT NOT NULL DEFAULT '',
  snippet TEXT NOT NULL DEFAULT '',
  body_text TEXT NOT NULL DEFAULT '',
  body_html TEXT NOT NULL DEFAULT '',
  internal_date INTEGER NOT NULL DEFAULT 0,
  is_unread INTEGER NOT NULL DEFAULT 0,
  labels TEXT NOT NULL DEFAULT '',
  message_id_header TEXT NOT NULL DEFAULT '',
  refs TEXT NOT NULL DEFAULT '',
  summary TEXT
);
CREATE INDEX idx_msg_thread ON messages(thread_id);
CREATE INDEX idx_msg_date ON messages(internal_date DESC);
CREATE TABLE settings (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
CREATE TABLE ai_usage (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  ts INTEGER NOT NULL,
  feature TEXT NOT NULL,
  provider TEXT NOT NULL,
  model TEXT NOT NULL,
  input_tokens INTEGER NOT NULL DEFAULT 0,
  output_tokens INTEGER NOT NULL DEFAULT 0,
  cost_usd REAL NOT NULL DEFAULT 0,
  ok INTEGER NOT NULL DEFAULT 1
);
CREATE INDEX idx_usage_ts ON ai_usage(ts);
CREATE TABLE scheduled (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  kind TEXT NOT NULL,
  run_at INTEGER NOT NULL,
  payload TEXT NOT NULL,
  label TEXT NOT NULL DEFAULT ''
);
CREATE TABLE projects (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL,
  description TEXT NOT NULL DEFAULT '',
  position INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE thread_project (
  thread_id TEXT PRIMARY KEY,
  project_id INTEGER NOT NULL,
  manual INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX idx_tp_project ON thread_project(project_id);
CREATE TABLE thread_summary (
  thread_id TEXT PRIMARY KEY,
  last_id TEXT NOT NULL,
  summary TEXT NOT NULL
);
CREATE TABLE invites (
  message_id TEXT PRIMARY KEY,
  uid TEXT NOT NULL DEFAULT '',
  method TEXT NOT NULL DEFAULT '',
  summary TEXT NOT NULL DEFAULT '',
  location TEXT NOT NULL DEFAULT '',
  organizer TEXT NOT NULL DEFAULT '',
  start_ms INTEGER NOT NULL DEFAULT 0,
  end_ms INTEGER NOT NULL DEFAULT 0,
  all_day INTEGER NOT NULL DEFAULT 0,
  status TEXT NOT NULL DEFAULT '',
  gcal_id TEXT NOT NULL DEFAULT '',
  imported INTEGER NOT NULL DEFAULT 0,
  error TEXT NOT NULL DEFAULT '',
  ics TEXT NOT NULL DEFAULT '',
  internal_date INTEGER NOT NULL DEFAULT 0,
  reminded INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX idx_inv_uid ON invites(uid);
ALTER TABLE messages ADD COLUMN attachments TEXT NOT NULL DEFAULT '[]';
ALTER TABLE messages ADD COLUMN category TEXT;
ALTER TABLE messages ADD COLUMN snooze_until INTEGER NOT NULL DEFAULT 0;
CREATE VIRTUAL TABLE msg_fts USING fts5(
  subject, from_addr, to_addr, body_text,
  content='messages', content_rowid='rowid',
  tokenize='unicode61 remove_diacritics 2'
);
CREATE TRIGGER msg_fts_ad AFTER DELETE ON messages BEGIN
  INSERT INTO msg_fts(msg_fts, rowid, subject, from_addr, to_addr, body_text)
  VALUES ('delete', old.rowid, old.subject, old.from_addr, old.to_addr, old.body_text);
END;
)sql";

// The substring index as version 2 kept it: every row, fed by each write,
// no cursor.
constexpr const char* kSubstringsOfEveryRow = R"sql(
CREATE VIRTUAL TABLE msg_sub USING fts5(
  subject, from_addr, to_addr, snippet, body_text,
  content='messages', content_rowid='rowid',
  tokenize='trigram case_sensitive 0', detail='none'
);
CREATE TRIGGER msg_sub_ad AFTER DELETE ON messages BEGIN
  INSERT INTO msg_sub(msg_sub, rowid, subject, from_addr, to_addr, snippet, body_text)
  VALUES ('delete', old.rowid, old.subject, old.from_addr, old.to_addr, old.snippet, old.body_text);
END;
)sql";

// Version 3 gave it a cursor, and the trigger takes out only rows below it.
constexpr const char* kSubstringCursor = R"sql(
DROP TRIGGER msg_sub_ad;
CREATE TABLE msg_sub_cursor (one INTEGER PRIMARY KEY CHECK (one = 1), below INTEGER NOT NULL);
CREATE TRIGGER msg_sub_ad AFTER DELETE ON messages
WHEN old.rowid < (SELECT below FROM msg_sub_cursor) BEGIN
  INSERT INTO msg_sub(msg_sub, rowid, subject, from_addr, to_addr, snippet, body_text)
  VALUES ('delete', old.rowid, old.subject, old.from_addr, old.to_addr, old.snippet, old.body_text);
END;
)sql";

// What every file holds, written with the columns all versions have.
constexpr const char* kRows = R"sql(
INSERT INTO messages (id, thread_id, subject, from_addr, body_text, labels, is_unread, internal_date)
VALUES ('m1', 't1', 'Žąsis skrenda', 'Ona <ona@pvz.lt>', 'ąžuolas žaliuoja', 'INBOX,UNREAD', 1, 10),
       ('m2', 't1', 'Re: Žąsis skrenda', 'as@pvz.lt', 'atsakymas', 'SENT', 0, 20),
       ('m3', 't2', 'Juodraštis', 'as@pvz.lt', 'dar nebaigta', 'DRAFT', 0, 30);
INSERT INTO settings VALUES ('history_id', '4711');
INSERT INTO ai_usage (ts, feature, provider, model, input_tokens) VALUES (5, 'summary', 'p', 'mdl', 120);
INSERT INTO scheduled (kind, run_at, payload, label) VALUES ('send', 99, '{"to":"x@pvz.lt"}', 'Rytoj');
INSERT INTO projects (name) VALUES ('Remontas');
INSERT INTO thread_project VALUES ('t1', 1, 1);
INSERT INTO thread_summary VALUES ('t1', 'm2', 'Apie žąsį');
INSERT INTO invites (message_id, uid, status) VALUES ('m1', 'u1', 'accepted');
)sql";

// The objects of a file (fts5's own tables too) with their columns, and the
// statement of each index, trigger and view; tables by their columns alone,
// as a column added later reads differently in a table's statement.
std::vector<std::string> shape(const std::string& path) {
  // Sorting by name makes the list independent of the order in which objects were created, which
  // differs between an upgraded file and a new one. An index that SQLite makes itself for a
  // primary key has no statement, so raw_query gives "<null>" for it on both sides.
  std::vector<std::string> out;
  for (auto& r : raw_query(path,
                           "SELECT type, name, tbl_name, CASE WHEN type = 'table' THEN '' ELSE sql END "
                           "FROM sqlite_master ORDER BY name"))
    out.push_back(r[0] + " " + r[1] + " on " + r[2] + ": " + r[3]);
  // The column number is part of the text, so a column that an upgrade adds must land at the same
  // position as in a new file. With kFirstTables the attachments column reads "messages.17
  // attachments TEXT 1 '[]' 0": number, name, type, not-null flag, default and primary key flag.
  for (auto& r : raw_query(path,
                           "SELECT m.name, c.cid, c.name, c.type, c.\"notnull\", c.dflt_value, c.pk "
                           "FROM sqlite_master m, pragma_table_xinfo(m.name) c "
                           "WHERE m.type = 'table' ORDER BY m.name, c.cid"))
    out.push_back(r[0] + "." + r[1] + " " + r[2] + " " + r[3] + " " + r[4] + " " + r[5] + " " + r[6]);
  return out;
}

// Hands write a plain SQLite connection that bypasses db::Db, so no upgrade step touches the file
// while it is being made. The connection is closed before the return, and the caller can then open
// the file as a store. If the open fails, ASSERT_EQ leaves this function alone: write is not run,
// but the calling test goes on.
void run_on(const std::string& path, const std::function<void(sqlite3*)>& write) {
  sqlite3* c = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &c), SQLITE_OK);
  write(c);
  sqlite3_close(c);
}

// Runs one or more statements and reports a failure without ending the test. sqlite3_exec stops at
// the first statement that fails, so the ones after it in the same string are not run.
void must(sqlite3* c, const char* sql) {
  char* e = nullptr;
  int rc = sqlite3_exec(c, sql, nullptr, nullptr, &e);
  EXPECT_EQ(rc, SQLITE_OK) << (e ? e : "") << " in " << sql;
  // The message belongs to SQLite's allocator and has to outlive the line that prints it. On
  // success e is still null, which sqlite3_free accepts.
  sqlite3_free(e);
}

// One case of the upgrade test: a label for the failure trace, the statements that build the file,
// and the cursor expected afterwards, kept as text because raw_query returns texts.
struct OldFile {
  const char* what;
  std::function<void(sqlite3*)> write;
  const char* substrings_below;  // the substring index's cursor after the open
};

// Builds each old file with raw SQL, opens it through db::Db and compares it with a store made new
// by the same build. The expected shape therefore follows the schema by itself, while the rows,
// the version and the cursors are written out below.
TEST(StoreUpgrade, FilesOfEveryEarlierVersionOpenIntoTodaysShapeWithTheirRows) {
  testing_support::TempDir dir;
  const std::string fresh = (dir / "fresh.sqlite3").string();
  { ASSERT_TRUE(db::Db::open(fresh).ok()); }
  const auto want_shape = shape(fresh);

  // The folder counts came before the file had a version; their tables are
  // made by the same statements since.
  auto counts = [](sqlite3* c) { EXPECT_TRUE(db::ensure_counts(c).ok()); };
  const OldFile files[] = {
      {"no version, fed by triggers",
       [](sqlite3* c) {
         must(c, kFirstTables);
         // The triggers have to be there before kRows goes in: this case runs no rebuild of its
         // own, so it is the inserts that feed msg_fts.
         must(c, dbtest::kFtsFeedTriggers);
         must(c, kRows);
       },
       "0"},
      {"version 1",
       [&](sqlite3* c) {
         must(c, kFirstTables);
         counts(c);
         must(c, kRows);
         // kFirstTables has a delete trigger for msg_fts but none for inserts, so here the index
         // is filled by 'rebuild', which reads the rows back from messages and must come after
         // kRows.
         must(c, "INSERT INTO msg_fts(msg_fts) VALUES ('rebuild'); PRAGMA user_version = 1;");
       },
       "0"},
      {"version 2",
       [&](sqlite3* c) {
         must(c, kFirstTables);
         counts(c);
         must(c, kSubstringsOfEveryRow);
         must(c, kRows);
         // Both indexes are rebuilt over all three rows. The file has no cursor yet, so the open
         // has to give it one at 4, one past the highest rowid; a cursor at 0 would declare rows
         // unindexed that are already in the index.
         must(c,
              "INSERT INTO msg_fts(msg_fts) VALUES ('rebuild'); INSERT INTO msg_sub(msg_sub) VALUES ('rebuild');"
              "PRAGMA user_version = 2;");
       },
       "4"},
      {"version 3, two rows of three in the substring index",
       [&](sqlite3* c) {
         must(c, kFirstTables);
         counts(c);
         must(c, kSubstringsOfEveryRow);
         // Has to follow kSubstringsOfEveryRow, since it begins by dropping the trigger made there
         // and puts one bound to the cursor in its place.
         must(c, kSubstringCursor);
         must(c, kRows);
         // A filling stopped halfway: rows 1 and 2 are inserted by hand and the cursor stands at
         // 3, the first rowid still to do. Expecting 3 after the open shows that the upgrade
         // neither starts the filling over at 0 nor skips m3 by moving to 4.
         must(c,
              "INSERT INTO msg_fts(msg_fts) VALUES ('rebuild');"
              "INSERT INTO msg_sub(rowid, subject, from_addr, to_addr, snippet, body_text) "
              "SELECT rowid, subject, from_addr, to_addr, snippet, body_text FROM messages WHERE rowid < 3;"
              "INSERT INTO msg_sub_cursor VALUES (1, 3); PRAGMA user_version = 3;");
       },
       "3"},
  };
  int n = 0;
  for (const auto& file : files) {
    SCOPED_TRACE(file.what);
    // Each case gets a file of its own, old1 to old4, so nothing carries over from one version to
    // the next.
    const std::string path = (dir / ("old" + std::to_string(++n) + ".sqlite3")).string();
    run_on(path, file.write);
    auto opened = db::Db::open(path);
    ASSERT_TRUE(opened.ok()) << opened.error();
    db::Db& store = **opened;

    // The schema version is written out as a number here and in the tests below, so raising it
    // means changing them as well.
    EXPECT_EQ(raw_query(path, "PRAGMA user_version")[0][0], "7");
    EXPECT_EQ(shape(path), want_shape);
    // kRows gives no attachments or snooze_until, so the "[]" and "0" expected here are the column
    // defaults.
    EXPECT_EQ(raw_query(path,
                        "SELECT id, thread_id, subject, labels, is_unread, attachments, snooze_until "
                        "FROM messages ORDER BY id"),
              (Rows{{"m1", "t1", "Žąsis skrenda", "INBOX,UNREAD", "1", "[]", "0"},
                    {"m2", "t1", "Re: Žąsis skrenda", "SENT", "0", "[]", "0"},
                    {"m3", "t2", "Juodraštis", "DRAFT", "0", "[]", "0"}}));
    EXPECT_EQ(store.get_setting("history_id"), "4711");
    EXPECT_EQ(raw_query(path, "SELECT feature, input_tokens FROM ai_usage"), (Rows{{"summary", "120"}}));
    EXPECT_EQ(raw_query(path, "SELECT kind, run_at, payload, label FROM scheduled"),
              (Rows{{"send", "99", "{\"to\":\"x@pvz.lt\"}", "Rytoj"}}));
    EXPECT_EQ(raw_query(path,
                        "SELECT p.name, tp.thread_id, tp.manual FROM projects p JOIN thread_project tp "
                        "ON tp.project_id = p.id"),
              (Rows{{"Remontas", "t1", "1"}}));
    EXPECT_EQ(raw_query(path, "SELECT summary FROM thread_summary"), (Rows{{"Apie žąsį"}}));
    auto invite = store.invite("m1");
    ASSERT_TRUE(invite);
    EXPECT_EQ(invite->status, "accepted");
    // The invites table in kFirstTables has no such column, so an invite kept from an old file
    // must read as having an empty one.
    EXPECT_EQ(invite->recurrence_id, "");
    auto mark = store.paging_mark("inbox");
    ASSERT_TRUE(mark.ok()) << mark.error();
    EXPECT_FALSE(*mark);

    // The indexes hold what the rows give, the substring index up to its
    // cursor, which a file that had it keeps; the tail index starts empty.
    EXPECT_TRUE(dbtest::index_matches_rows(path, "msg_fts"));
    // The helper compares the index with the remade entries of rows below the cursor. At 0 that
    // demands an empty index, at 3 exactly the entries of rows 1 and 2, and at 4 those of all
    // three rows.
    EXPECT_TRUE(dbtest::index_matches_rows(path, "msg_sub"));
    EXPECT_TRUE(dbtest::index_matches_rows(path, "msg_tail"));
    EXPECT_EQ(raw_query(path, "SELECT below FROM msg_sub_cursor")[0][0], file.substrings_below);
    EXPECT_EQ(raw_query(path, "SELECT below FROM msg_tail_cursor")[0][0], "0");
    // None of the four files had an address table, so its filling starts from the first row even
    // where the substring index is already complete.
    EXPECT_EQ(raw_query(path, "SELECT below FROM msg_addr_cursor")[0][0], "0");
    // The tokenizer of msg_fts folds case and drops diacritics, so the plain "zasis" finds "Žąsis"
    // in the subjects of m1 and m2.
    auto hits = store.search_text({"zasis"}, 10);
    ASSERT_TRUE(hits.ok()) << hits.error();
    EXPECT_EQ(hits->size(), 2u);
    auto counts_now = store.folder_counts();
    // From kRows: m1 is the single INBOX message, m3 the single draft, and the scheduled table
    // holds one row.
    EXPECT_EQ(counts_now.at("inbox"), 1);
    EXPECT_EQ(counts_now.at("drafts"), 1);
    EXPECT_EQ(counts_now.at("scheduled"), 1);
    // The steps do more than the substring index: they also take the address cursor from 0 to the
    // 4 checked at the end, one past the last rowid.
    ASSERT_TRUE(dbtest::index_every_substring(store));
    // A part of a word is enough for this search; "ąžuol" occurs in the body of m1 and in no other
    // message.
    auto found = store.list("all", "ąžuol", 10, std::nullopt);
    ASSERT_TRUE(found.ok()) << found.error();
    ASSERT_EQ(found->size(), 1u);
    EXPECT_TRUE(dbtest::index_matches_rows(path, "msg_sub"));
    EXPECT_TRUE(dbtest::index_matches_rows(path, "msg_tail"));
    EXPECT_TRUE(dbtest::addresses_match_rows(path));
    EXPECT_EQ(raw_query(path, "SELECT below FROM msg_addr_cursor")[0][0], "4");
  }
}

// A file of version 5 (today's shape without the contact list's address
// table) opens at once with the table empty, answers the address rows from
// the messages meanwhile, and the steps fill it.
TEST(StoreUpgrade, AVersion5FileGetsTheAddressTableEmptyAndFillsIt) {
  // The old file is made backwards: a store of today's shape is filled, then stripped of what
  // version 5 did not have. The answers are compared with a plain query over messages, once before
  // the address table is filled and once after.
  testing_support::TempDir dir;
  const std::string fresh = (dir / "fresh.sqlite3").string();
  { ASSERT_TRUE(db::Db::open(fresh).ok()); }
  const auto want_shape = shape(fresh);
  const std::string path = (dir / "selvas.sqlite3").string();
  {
    auto made = db::Db::open(path);
    ASSERT_TRUE(made.ok()) << made.error();
    for (int i = 0; i < 40; ++i) {
      // Dates repeat every 13 rows, so m0, m13, m26 and m39 all get 100 and the order among equal
      // dates is tested too. SENT is decided first: m35 divides by both 5 and 7 and becomes SENT,
      // which leaves m7, m14, m21 and m28 as SPAM.
      auto m = dbtest::msg("m" + std::to_string(i), "t" + std::to_string(i % 9), 100 + i % 13,
                           i % 5 == 0 ? "SENT" : i % 7 == 0 ? "SPAM" : "INBOX");
      m.from_addr = "Ona " + std::to_string(i) + " <ona" + std::to_string(i % 6) + "@pvz.lt>";
      m.cc = i % 3 ? "" : "kopija@pvz.lt";
      ASSERT_TRUE((*made)->upsert(m).ok());
    }
  }
  // The version has to go back together with the tables. At 7 the open would run no step, and the
  // dropped table would stay missing.
  raw_exec(path,
           "DROP TRIGGER msg_addr_ai; DROP TRIGGER msg_addr_au; DROP TRIGGER msg_addr_ad; DROP TABLE msg_addr; "
           "DROP TABLE msg_addr_cursor; PRAGMA user_version = 5;");
  const auto before = raw_query(path, "SELECT * FROM messages ORDER BY rowid");
  // The reference answer: 36 of the 40 rows, without the four SPAM ones, newest first and the
  // higher rowid first among equal dates. Commas around both the list and the label make the match
  // cover a whole label, so "SENT" becomes ",SENT," and is found at position 1.
  const auto want_rows = raw_query(path,
                                   "SELECT from_addr, to_addr, cc, instr(',' || labels || ',', ',SENT,') > 0, "
                                   "internal_date FROM messages WHERE instr(',' || labels || ',', ',SPAM,') = 0 "
                                   "ORDER BY internal_date DESC, rowid DESC");
  // Puts the store's rows into the column order of the query above. SQLite gives a comparison as 1
  // or 0, hence the same texts for sent.
  auto text_rows = [](const std::vector<db::AddressRow>& rows) {
    Rows out;
    for (const auto& r : rows)
      out.push_back({r.from_addr, r.to_addr, r.cc, r.sent ? "1" : "0", std::to_string(r.internal_date)});
    return out;
  };

  auto opened = db::Db::open(path);
  ASSERT_TRUE(opened.ok()) << opened.error();
  db::Db& store = **opened;
  EXPECT_EQ(raw_query(path, "PRAGMA user_version")[0][0], "7");
  EXPECT_EQ(shape(path), want_shape);
  EXPECT_EQ(raw_query(path, "SELECT * FROM messages ORDER BY rowid"), before);
  // The open creates the table but copies no address into it; that work is left to the steps.
  EXPECT_EQ(raw_query(path, "SELECT below, (SELECT count(*) FROM msg_addr) FROM msg_addr_cursor"), (Rows{{"0", "0"}}));
  // The table is still empty here, so the same 36 rows in the same order have to come from
  // messages. The limit of 100 is above that number and cuts nothing off.
  auto unfilled = store.address_rows(100);
  ASSERT_TRUE(unfilled.ok()) << unfilled.error();
  EXPECT_EQ(text_rows(*unfilled), want_rows);

  ASSERT_TRUE(store.index_substrings(1).ok());
  // Asked for one row, the step still moves the address cursor past rowids 1 to 8. The cursor
  // counts rows passed, not rows kept: rowid 8 is m7, which is SPAM, so the table holds seven rows
  // at this point.
  EXPECT_EQ(raw_query(path, "SELECT below FROM msg_addr_cursor")[0][0], "9");
  EXPECT_TRUE(dbtest::addresses_match_rows(path));
  ASSERT_TRUE(dbtest::index_every_substring(store));
  EXPECT_EQ(raw_query(path, "SELECT below FROM msg_addr_cursor")[0][0], "41");
  EXPECT_TRUE(dbtest::addresses_match_rows(path));
  auto filled = store.address_rows(100);
  ASSERT_TRUE(filled.ok()) << filled.error();
  // Filling the table must not change the answer: same rows, same order as when they came from
  // messages.
  EXPECT_EQ(text_rows(*filled), want_rows);
}

// A file of this version opens without a write; one of a later version
// (a newer build's) gets this version, so that the newer build takes its
// steps again after this one has written to it, and keeps its rows.
TEST(StoreUpgrade, TodaysAndLaterVersionsRunNoStep) {
  // Two opens are checked: one at the current version, which must commit nothing, and one of a
  // file marked 9 with a table this build does not know, which must lose its number but not its
  // content.
  testing_support::TempDir dir;
  const std::string path = (dir / "selvas.sqlite3").string();
  {
    auto opened = db::Db::open(path);
    ASSERT_TRUE(opened.ok()) << opened.error();
    ASSERT_TRUE((*opened)->upsert(dbtest::msg("m1", "t1", 1)).ok());
  }
  const auto before = shape(path);
  // data_version changes for a connection when another connection commits, and its values can be
  // compared only within one connection. The watcher therefore stays open from the first reading
  // to the last.
  sqlite3* watcher = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &watcher), SQLITE_OK);
  auto commits_seen = [&] {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(watcher, "PRAGMA data_version", -1, &st, nullptr);
    int64_t v = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
    sqlite3_finalize(st);
    return v;
  };
  const int64_t seen = commits_seen();
  {
    auto again = db::Db::open(path);
    ASSERT_TRUE(again.ok()) << again.error();
    // Read while the store is still open, so the comparison covers what the open itself did.
    EXPECT_EQ(commits_seen(), seen);
  }
  sqlite3_close(watcher);

  raw_exec(path, "PRAGMA user_version = 9; CREATE TABLE later_things (x);");
  auto later = db::Db::open(path);
  ASSERT_TRUE(later.ok()) << later.error();
  EXPECT_EQ(raw_query(path, "PRAGMA user_version")[0][0], "7");
  // The table is empty, so the count is 0; what matters is that the query still finds it after the
  // open.
  EXPECT_EQ(raw_query(path, "SELECT count(*) FROM later_things")[0][0], "0");
  EXPECT_TRUE((*later)->exists("m1"));
  raw_exec(path, "DROP TABLE later_things;");
  // With the extra table gone, the shape must equal the one taken before, so the open of the
  // version 9 file neither added nor removed an object or a column.
  EXPECT_EQ(shape(path), before);
}

// The steps are one transaction with the version: one that fails takes the
// steps before it back with it, and the next open starts from the same
// version.
TEST(StoreUpgrade, AFailingStepLeavesTheFileAsItWas) {
  testing_support::TempDir dir;
  const std::string path = (dir / "selvas.sqlite3").string();
  // A version 2 file like the one in the first test, plus one table whose name gets in the way of
  // a later step, so that earlier steps have already run when the failure comes.
  run_on(path, [](sqlite3* c) {
    must(c, kFirstTables);
    EXPECT_TRUE(db::ensure_counts(c).ok());
    must(c, kSubstringsOfEveryRow);
    must(c, kRows);
    // A table where the tail index's view will be: its step cannot drop it.
    must(c,
         "INSERT INTO msg_fts(msg_fts) VALUES ('rebuild'); INSERT INTO msg_sub(msg_sub) VALUES ('rebuild');"
         "CREATE TABLE msg_tail_text (x); PRAGMA user_version = 2;");
  });
  // Taken with the blocking table in place, as the failed open must leave that table alone too.
  const auto before = shape(path);
  auto failed = db::Db::open(path);
  ASSERT_FALSE(failed.ok());
  // The words after the prefix are SQLite's own: it refuses to drop a table with DROP VIEW.
  EXPECT_EQ(failed.error(), "DB klaida: use DROP TABLE to delete table msg_tail_text");
  // user_version is stored in the database file itself, so a rollback restores it along with the
  // tables.
  EXPECT_EQ(raw_query(path, "PRAGMA user_version")[0][0], "2");
  EXPECT_EQ(shape(path), before);  // no cursor from the step before, no paging marks
  EXPECT_EQ(raw_query(path, "SELECT count(*) FROM messages")[0][0], "3");

  // Removing the blocking table is the whole repair. The next open must get through from version 2
  // without help, which it could not if the failed attempt had left half of its objects behind.
  raw_exec(path, "DROP TABLE msg_tail_text;");
  auto opened = db::Db::open(path);
  ASSERT_TRUE(opened.ok()) << opened.error();
  // The same value as for the version 2 file in the first test: rowids 1 to 3 were indexed before
  // the upgrade and still count as done.
  EXPECT_EQ(raw_query(path, "SELECT below FROM msg_sub_cursor")[0][0], "4");
  EXPECT_TRUE(dbtest::index_matches_rows(path, "msg_sub"));
}

}  // namespace
