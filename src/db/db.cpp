// Opening a store: connection, the schema's upgrade steps, the text indexes;
// and the key-value settings table.
#include "db/db.h"

#include <sqlite3.h>

#include <cstring>
#include <iterator>

#include "db/batch.h"
#include "db/checkpointer.h"
#include "db/counts.h"
#include "db/rank.h"
#include "db/stmt.h"
#include "util/fmt.h"

namespace db {

namespace {

// Every table in the shape it first had (the columns that came later are
// added from kMigrations), with its plain indexes.
constexpr const char* kFirstTables = R"sql(
CREATE TABLE IF NOT EXISTS messages (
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
CREATE INDEX IF NOT EXISTS idx_msg_thread ON messages(thread_id);
CREATE INDEX IF NOT EXISTS idx_msg_mid ON messages(message_id_header);
CREATE TABLE IF NOT EXISTS settings (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS ai_usage (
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
CREATE INDEX IF NOT EXISTS idx_usage_ts ON ai_usage(ts);
CREATE TABLE IF NOT EXISTS scheduled (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  kind TEXT NOT NULL,
  run_at INTEGER NOT NULL,
  payload TEXT NOT NULL,
  label TEXT NOT NULL DEFAULT ''
);
CREATE TABLE IF NOT EXISTS projects (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL,
  description TEXT NOT NULL DEFAULT '',
  position INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS thread_project (
  thread_id TEXT PRIMARY KEY,
  project_id INTEGER NOT NULL,
  manual INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS idx_tp_project ON thread_project(project_id);
CREATE TABLE IF NOT EXISTS thread_summary (
  thread_id TEXT PRIMARY KEY,
  last_id TEXT NOT NULL,
  summary TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS invites (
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
CREATE INDEX IF NOT EXISTS idx_inv_uid ON invites(uid);
CREATE TABLE IF NOT EXISTS paging_marks (
  folder TEXT PRIMARY KEY,
  generation INTEGER NOT NULL DEFAULT 0,
  below INTEGER NOT NULL,
  floor INTEGER NOT NULL
);
)sql";

// Columns added after the first schema, in the order they came.
struct Migration {
  const char* table;
  const char* column;
  const char* definition;
};
constexpr Migration kMigrations[] = {
    {"messages", "attachments", "TEXT NOT NULL DEFAULT '[]'"},
    {"messages", "category", "TEXT"},
    {"messages", "snooze_until", "INTEGER NOT NULL DEFAULT 0"},
    {"invites", "recurrence_id", "TEXT NOT NULL DEFAULT ''"},
    {"scheduled", "error", "TEXT NOT NULL DEFAULT ''"},
};

// Indexes for the thread list, the folder counts and the snoozed folder.
// They come after the migrations because they use `snooze_until`; the
// partial ones are chosen by the planner only where a query repeats their
// WHERE term exactly. idx_msg_list walks the list newest first and holds
// every column a folder condition tests, so rows of other folders are
// passed over without reading the message itself. idx_msg_id_labels lists
// a folder's ids (an id prefix) with their labels without reading the rows.
// The counts have tables of their own (counts.cpp); the partial indexes of
// unread messages that earlier files kept for them are dropped.
// idx_msg_list also serves every walk by date alone: the index of the date
// by itself that earlier files had only cost each write a page.
constexpr const char* kListIndexes = R"sql(
CREATE INDEX IF NOT EXISTS idx_msg_list
  ON messages(internal_date DESC, thread_id, labels, snooze_until, category);
DROP INDEX IF EXISTS idx_msg_date;
DROP INDEX IF EXISTS idx_msg_unread;
DROP INDEX IF EXISTS idx_msg_unread_inbox;
DROP INDEX IF EXISTS idx_msg_unread_starred;
DROP INDEX IF EXISTS idx_msg_unread_user;
CREATE INDEX IF NOT EXISTS idx_msg_draft ON messages(thread_id, labels)
  WHERE instr(',' || labels || ',', ',DRAFT,') > 0;
CREATE INDEX IF NOT EXISTS idx_msg_snooze ON messages(snooze_until, thread_id) WHERE snooze_until > 0;
CREATE INDEX IF NOT EXISTS idx_msg_id_labels ON messages(id, labels);
CREATE INDEX IF NOT EXISTS idx_msg_category ON messages(category) WHERE category IS NOT NULL;
)sql";

// The full-text index and the trigger that takes deleted rows out of it
// (inserts and updates are fed by db::Batch).
constexpr const char* kFts = R"sql(
CREATE VIRTUAL TABLE msg_fts USING fts5(
  subject, from_addr, to_addr, body_text,
  content='messages', content_rowid='rowid',
  tokenize='unicode61 remove_diacritics 2'
);
CREATE TRIGGER msg_fts_ad AFTER DELETE ON messages BEGIN
  INSERT INTO msg_fts(msg_fts, rowid, subject, from_addr, to_addr, body_text)
  VALUES ('delete', old.rowid, old.subject, old.from_addr, old.to_addr, old.body_text);
END;
INSERT INTO msg_fts(msg_fts) VALUES ('rebuild');
)sql";

// The substring index of the list's search text: trigrams of the five
// texts it is matched in, case folded, without positions (a row is only a
// candidate; the list's own LIKE decides). It is filled in rowid order by
// Db::index_substrings, up to the cursor kept in msg_sub_cursor: every row
// below it is in the index, no row at or above it is. The batch feeds rows
// below the cursor; the delete trigger takes out only those.
constexpr const char* kSubTrigger = R"sql(
CREATE TRIGGER msg_sub_ad AFTER DELETE ON messages
WHEN old.rowid < (SELECT below FROM msg_sub_cursor) BEGIN
  INSERT INTO msg_sub(msg_sub, rowid, subject, from_addr, to_addr, snippet, body_text)
  VALUES ('delete', old.rowid, old.subject, old.from_addr, old.to_addr, old.snippet, old.body_text);
END;
)sql";

// An empty index with its cursor at the first row: a file of any size
// opens at once, and the rows are indexed afterwards, a few at a time.
constexpr const char* kSubEmpty = R"sql(
DROP TRIGGER IF EXISTS msg_sub_ad;
DROP TABLE IF EXISTS msg_sub;
DROP TABLE IF EXISTS msg_sub_cursor;
CREATE VIRTUAL TABLE msg_sub USING fts5(
  subject, from_addr, to_addr, snippet, body_text,
  content='messages', content_rowid='rowid',
  tokenize='trigram case_sensitive 0', detail='none'
);
CREATE TABLE msg_sub_cursor (one INTEGER PRIMARY KEY CHECK (one = 1), below INTEGER NOT NULL);
INSERT INTO msg_sub_cursor VALUES (1, 0);
)sql";

// A file whose index holds every row (fed by each write, as files of
// version 2 were): the cursor goes past the last row.
constexpr const char* kSubCursorAtEnd = R"sql(
DROP TRIGGER IF EXISTS msg_sub_ad;
CREATE TABLE msg_sub_cursor (one INTEGER PRIMARY KEY CHECK (one = 1), below INTEGER NOT NULL);
INSERT INTO msg_sub_cursor SELECT 1, coalesce(max(rowid), 0) + 1 FROM messages;
)sql";

// The tail index beside it: trigrams of the last two characters of each
// of the five texts, followed by two U+0001 (the whole text when it is
// shorter). With it, every place a text of one or two characters can be
// found in a row begins a trigram of one index or the other, so that such
// a text, too, is looked up as the beginning of trigrams (see list.cpp).
// It has a cursor of its own, never above the substring index's: a file
// that had the substring index before the tail index came fills it from
// the first row while its substring index stays. Made empty.
constexpr const char* kTailEmpty = R"sql(
DROP TRIGGER IF EXISTS msg_tail_ad;
DROP TABLE IF EXISTS msg_tail;
DROP TABLE IF EXISTS msg_tail_cursor;
DROP VIEW IF EXISTS msg_tail_text;
CREATE VIEW msg_tail_text AS SELECT rowid AS rid,
  substr(subject, -2) || char(1, 1) AS subject, substr(from_addr, -2) || char(1, 1) AS from_addr,
  substr(to_addr, -2) || char(1, 1) AS to_addr, substr(snippet, -2) || char(1, 1) AS snippet,
  substr(body_text, -2) || char(1, 1) AS body_text FROM messages;
CREATE VIRTUAL TABLE msg_tail USING fts5(
  subject, from_addr, to_addr, snippet, body_text,
  content='msg_tail_text', content_rowid='rid',
  tokenize='trigram case_sensitive 0', detail='none'
);
CREATE TABLE msg_tail_cursor (one INTEGER PRIMARY KEY CHECK (one = 1), below INTEGER NOT NULL);
INSERT INTO msg_tail_cursor VALUES (1, 0);
CREATE TRIGGER msg_tail_ad AFTER DELETE ON messages
WHEN old.rowid < (SELECT below FROM msg_tail_cursor) BEGIN
  INSERT INTO msg_tail(msg_tail, rowid, subject, from_addr, to_addr, snippet, body_text)
  VALUES ('delete', old.rowid, substr(old.subject, -2) || char(1, 1), substr(old.from_addr, -2) || char(1, 1),
          substr(old.to_addr, -2) || char(1, 1), substr(old.snippet, -2) || char(1, 1),
          substr(old.body_text, -2) || char(1, 1));
END;
)sql";

// The address table of the contact list: the addresses and the SENT test
// of every message without SPAM, keyed by date, so that the newest ones
// are read from a few narrow pages instead of the messages' own rows. It
// is filled in rowid order by Db::index_substrings up to the cursor kept
// in msg_addr_cursor, as the substring index is: every such row below the
// cursor is in it, no row at or above it is. The triggers keep the rows
// below the cursor as their messages change. Made empty.
constexpr const char* kAddrEmpty = R"sql(
DROP TRIGGER IF EXISTS msg_addr_ai;
DROP TRIGGER IF EXISTS msg_addr_au;
DROP TRIGGER IF EXISTS msg_addr_ad;
DROP TABLE IF EXISTS msg_addr;
DROP TABLE IF EXISTS msg_addr_cursor;
CREATE TABLE msg_addr (
  internal_date INTEGER NOT NULL,
  rid INTEGER NOT NULL,
  sent INTEGER NOT NULL,
  from_addr TEXT NOT NULL,
  to_addr TEXT NOT NULL,
  cc TEXT NOT NULL,
  PRIMARY KEY (internal_date, rid)
) WITHOUT ROWID;
CREATE TABLE msg_addr_cursor (one INTEGER PRIMARY KEY CHECK (one = 1), below INTEGER NOT NULL);
INSERT INTO msg_addr_cursor VALUES (1, 0);
CREATE TRIGGER msg_addr_ai AFTER INSERT ON messages
WHEN new.rowid < (SELECT below FROM msg_addr_cursor) AND instr(',' || new.labels || ',', ',SPAM,') = 0 BEGIN
  INSERT OR REPLACE INTO msg_addr VALUES (new.internal_date, new.rowid, instr(',' || new.labels || ',', ',SENT,') > 0,
                               new.from_addr, new.to_addr, new.cc);
END;
CREATE TRIGGER msg_addr_au AFTER UPDATE OF internal_date, labels, from_addr, to_addr, cc ON messages
WHEN old.rowid < (SELECT below FROM msg_addr_cursor)
 AND (old.internal_date IS NOT new.internal_date OR old.labels IS NOT new.labels OR old.from_addr IS NOT new.from_addr
      OR old.to_addr IS NOT new.to_addr OR old.cc IS NOT new.cc) BEGIN
  DELETE FROM msg_addr WHERE internal_date = old.internal_date AND rid = old.rowid;
  INSERT OR REPLACE INTO msg_addr SELECT new.internal_date, new.rowid, instr(',' || new.labels || ',', ',SENT,') > 0,
                              new.from_addr, new.to_addr, new.cc
  WHERE instr(',' || new.labels || ',', ',SPAM,') = 0;
END;
CREATE TRIGGER msg_addr_ad AFTER DELETE ON messages
WHEN old.rowid < (SELECT below FROM msg_addr_cursor) BEGIN
  DELETE FROM msg_addr WHERE internal_date = old.internal_date AND rid = old.rowid;
END;
)sql";

constexpr int kCheckpointPages = 10000;

// Pages of 4 KB the connection keeps in memory (64 MB at most): the inner
// pages of the message table, its indexes and the two text indexes of a
// store of a million messages, which every write passes through.
constexpr int kCachePages = 16384;

// How the text indexes write: segments merged four at a level (the
// library's own value, set again for files a build with eight left: eight
// made writes a few per cent faster and every search's walk of its hits
// a third slower, with more segments to read) and the memory their pending
// entries may take before a segment is written (8 MB instead of 1 MB, so
// that a large batch writes one segment, not several). Neither changes
// what the index holds or any query's answer.
struct IndexSetting {
  const char* key;
  int value;
};
constexpr IndexSetting kIndexSettings[] = {{"automerge", 4}, {"hashsize", 8 << 20}};

// Stored in the index's own config table; written only when it differs,
// so that an open does not write the file each time.
Status tune_index(sqlite3* conn, const char* index) {
  for (const auto& setting : kIndexSettings) {
    // `index` is one of the fixed table names.
    TB_ASSIGN(Stmt st, Stmt::prepare(conn, util::fmt("SELECT v FROM {}_config WHERE k = ?1", index)));
    TB_TRY(st.bind(1, setting.key));
    TB_ASSIGN(bool row, st.step());
    if (row && sqlite3_column_type(st.raw(), 0) == SQLITE_INTEGER && sqlite3_column_int64(st.raw(), 0) == setting.value)
      continue;
    TB_TRY(exec_bound(conn, util::fmt("INSERT INTO {}({}, rank) VALUES (?1, ?2)", index, index), setting.key,
                      static_cast<int64_t>(setting.value)));
  }
  return ok();
}

Result<bool> probe(sqlite3* conn, const char* sql, const char* arg) {
  TB_ASSIGN(Stmt st, Stmt::prepare(conn, sql));
  if (arg) TB_TRY(st.bind(1, arg));
  return st.step();
}

Result<int64_t> user_version(sqlite3* conn) {
  TB_ASSIGN(Stmt st, Stmt::prepare(conn, "PRAGMA user_version"));
  TB_ASSIGN(bool row, st.step());
  if (!row) return int64_t{0};
  return col_i64(st.raw(), 0);
}

Result<bool> has_object(sqlite3* conn, const char* name) {
  return probe(conn, "SELECT 1 FROM sqlite_master WHERE name = ?1", name);
}

// The tables with their columns and plain indexes, and the folder counts,
// each made where it is missing: builds up to version 4 added them without
// a version of their own, so a file of any of those versions may lack some.
Status make_missing_tables(sqlite3* conn) {
  TB_TRY(exec_batch(conn, kFirstTables));
  for (const auto& m : kMigrations) {
    TB_ASSIGN(bool has, probe(conn, util::fmt("SELECT 1 FROM pragma_table_info('{}') WHERE name = ?1", m.table).c_str(),
                              m.column));
    if (!has) {
      // Every piece is a fixed text of the list above.
      TB_TRY(exec_batch(conn, util::fmt("ALTER TABLE {} ADD COLUMN {} {}", m.table, m.column, m.definition).c_str()));
    }
  }
  TB_TRY(exec_batch(conn, kListIndexes));
  return ensure_counts(conn);
}

// The upgrade steps: each brings a file from the version before its own to
// its own. A build opening a file of a later version writes its own, lower
// version into it (every build since version 1 does), and the steps above
// it run again on the next open by a later build: a step may find its
// change made already, or undone by what the older build wrote since.

// 1: the tables, and the full-text index fed by db::Batch instead of
// insert and update triggers (which earlier files had besides the delete
// trigger). A file that has the index keeps its entries.
Status to_batch_fed_text_index(sqlite3* conn) {
  TB_TRY(make_missing_tables(conn));
  TB_TRY(exec_batch(conn, "DROP TRIGGER IF EXISTS msg_fts_ai; DROP TRIGGER IF EXISTS msg_fts_au;"));
  TB_ASSIGN(bool has_index, has_object(conn, "msg_fts"));
  return has_index ? ok() : exec_batch(conn, kFts);
}

// 2: the substring index, empty. A file below 2 that has one was written
// by a build that did not feed it.
Status to_substring_index(sqlite3* conn) {
  TB_TRY(exec_batch(conn, kSubEmpty));
  return exec_batch(conn, kSubTrigger);
}

// 3: the substring index filled up to its cursor. A file of version 2
// without a cursor had every row indexed by its writes, and keeps them;
// one with a cursor was written by a build that fed the index without
// regard to it (or has just been given it by step 2), and starts again.
Status to_substring_cursor(sqlite3* conn) {
  TB_ASSIGN(bool has_index, has_object(conn, "msg_sub"));
  TB_ASSIGN(bool has_cursor, has_object(conn, "msg_sub_cursor"));
  TB_TRY(exec_batch(conn, has_index && !has_cursor ? kSubCursorAtEnd : kSubEmpty));
  return exec_batch(conn, kSubTrigger);
}

// 4: the tail index, empty, filled up to its own cursor. A file below 4
// that has one was written by a build that did not feed it; and it may not
// lie above the substring index, which step 3 may just have started again.
Status to_tail_index(sqlite3* conn) { return exec_batch(conn, kTailEmpty); }

// 5: upgrades by these steps alone, from here on; what builds up to
// version 4 added without a step is made where a file lacks it.
Status to_numbered_steps(sqlite3* conn) { return make_missing_tables(conn); }

// 6: the address table, empty, filled up to its cursor. A file that has
// one was stepped by a later build before an older one wrote to it, and
// starts again.
Status to_address_table(sqlite3* conn) { return exec_batch(conn, kAddrEmpty); }

// 7: the reason a scheduled send failed or is late, empty for every item.
Status to_scheduled_reasons(sqlite3* conn) { return make_missing_tables(conn); }

struct Step {
  int64_t version;
  Status (*run)(sqlite3* conn);
};
constexpr Step kSteps[] = {
    {1, to_batch_fed_text_index}, {2, to_substring_index}, {3, to_substring_cursor},
    {4, to_tail_index},           {5, to_numbered_steps},     {6, to_address_table},
    {7, to_scheduled_reasons},
};
constexpr int64_t kSchemaVersion = std::size(kSteps);
static_assert(kSteps[std::size(kSteps) - 1].version == kSchemaVersion);

// Every step above the file's version, in order, in one transaction that
// writes the version as well: a failure leaves the file as it was, and the
// next open starts from the same version. A file of a later version gets
// this one's, as the comment above the steps tells.
Status run_steps(sqlite3* conn) {
  TB_ASSIGN(int64_t seen, user_version(conn));
  if (seen == kSchemaVersion) return ok();
  TB_TRY(exec_batch(conn, "BEGIN IMMEDIATE"));
  auto steps = [&]() -> Status {
    // Read again under the write lock: another connection may have stepped the file meanwhile.
    TB_ASSIGN(int64_t version, user_version(conn));
    for (const Step& step : kSteps)
      if (step.version > version) TB_TRY(step.run(conn));
    TB_TRY(exec_batch(conn, util::fmt("PRAGMA user_version = {}", kSchemaVersion).c_str()));
    return exec_batch(conn, "COMMIT");
  };
  Status s = steps();
  if (!s.ok() && !sqlite3_get_autocommit(conn)) sqlite3_exec(conn, "ROLLBACK", nullptr, nullptr, nullptr);
  return s;
}

Status migrate(sqlite3* conn) {
  TB_TRY(exec_batch(conn, "PRAGMA journal_mode=WAL"));
  TB_TRY(run_steps(conn));
  // A build from before the file had a version leaves the version as it
  // is, and finds no insert trigger here: it stores new rows without their
  // entries, whose rowids then run past the index's, and the index is made
  // again from the rows.
  TB_ASSIGN(bool behind, probe(conn,
                               "SELECT 1 WHERE (SELECT max(rowid) FROM messages) IS NOT "
                               "(SELECT max(id) FROM msg_fts_docsize)",
                               nullptr));
  if (behind) TB_TRY(exec_batch(conn, "INSERT INTO msg_fts(msg_fts) VALUES ('rebuild');"));
  TB_TRY(tune_index(conn, "msg_fts"));
  TB_TRY(tune_index(conn, "msg_sub"));
  TB_TRY(tune_index(conn, "msg_tail"));
  // The terms of the indexes, each with the rows holding it, for the
  // lookup of their beginnings; of this connection only.
  return exec_batch(conn,
                    "CREATE VIRTUAL TABLE IF NOT EXISTS temp.msg_sub_terms USING fts5vocab(main, msg_sub, instance);"
                    "CREATE VIRTUAL TABLE IF NOT EXISTS temp.msg_tail_terms USING fts5vocab(main, msg_tail, instance);"
                    "CREATE VIRTUAL TABLE IF NOT EXISTS temp.msg_fts_terms USING fts5vocab(main, msg_fts, instance);");
}

}  // namespace

Result<DbPtr> Db::open(const std::filesystem::path& path) {
  sqlite3* conn = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  int rc = sqlite3_open_v2(path.c_str(), &conn, flags, nullptr);
  if (rc != SQLITE_OK) {
    std::string msg = conn ? sqlite3_errmsg(conn) : sqlite3_errstr(rc);
    sqlite3_close(conn);
    return err(ErrKind::local, e(sqlite_text(rc, msg)));
  }
  sqlite3_extended_result_codes(conn, 1);
  sqlite3_busy_timeout(conn, 5000);
  // A checkpoint copies the log into the file and syncs both; every 40 MB of
  // log rather than every 4 MB, so that a page written again and again by a
  // long fetch is copied once. Each commit is still synced as before. The
  // connection checkpoints itself until the checkpointer takes over.
  sqlite3_wal_autocheckpoint(conn, kCheckpointPages);
  Status s = exec_batch(conn, util::fmt("PRAGMA cache_size = {}", kCachePages).c_str());
  if (s.ok()) s = migrate(conn);
  if (s.ok()) s = register_rank_cut(conn);
  if (!s.ok()) {
    sqlite3_close(conn);
    return s.take_err();
  }
  // Without a checkpointer of its own the store still works, copying its log
  // in its own commits.
  auto checkpointer = Checkpointer::start(path, conn, kCheckpointPages);
  return DbPtr(new Db(conn, checkpointer.ok() ? std::move(checkpointer).value() : nullptr));
}

namespace {

void count_message_write(void* count, int, const char*, const char* table, sqlite3_int64) {
  if (std::strcmp(table, "messages") == 0) ++*static_cast<std::atomic<int64_t>*>(count);
}

}  // namespace

Db::Db(sqlite3* conn, std::unique_ptr<Checkpointer> checkpointer)
    : conn_(conn), batch_statements_(std::make_unique<BatchStatements>()), checkpointer_(std::move(checkpointer)) {
  sqlite3_update_hook(conn_, count_message_write, &message_writes_);
}

Db::~Db() {
  checkpointer_.reset();
  batch_statements_.reset();
  sqlite3_close(conn_);
}

Status Db::quick_check() {
  std::lock_guard lock(mu_);
  // Up to three faults; a sound file answers one row "ok".
  TB_ASSIGN(Stmt st, Stmt::prepare(conn_, "PRAGMA quick_check(3)"));
  std::string found;
  for (;;) {
    TB_ASSIGN(bool row, st.step());
    if (!row) break;
    TB_ASSIGN(std::string line, col_text(st.raw(), 0));
    if (line == "ok") return ok();
    if (!found.empty()) found += "; ";
    found += line;
  }
  return err(ErrKind::local, e(sqlite_text(SQLITE_CORRUPT, found.empty() ? "patikra neatsakė" : found)));
}

Result<int64_t> Db::synchronous_level() {
  std::lock_guard lock(mu_);
  TB_ASSIGN(Stmt st, Stmt::prepare(conn_, "PRAGMA synchronous"));
  TB_ASSIGN(bool row, st.step());
  if (!row) return err("DB klaida: PRAGMA synchronous");
  return col_i64(st.raw(), 0);
}

Db::ChangeMark Db::change_mark() {
  std::lock_guard lock(mu_);
  ChangeMark mark{message_writes_.load(), -1};
  if (auto st = Stmt::prepare(conn_, "PRAGMA data_version"); st.ok()) {
    if (auto row = st->step(); row.ok() && *row) mark.file_version = sqlite3_column_int64(st->raw(), 0);
  }
  return mark;
}

std::optional<std::string> Db::get_setting(const std::string& key) {
  std::lock_guard lock(mu_);
  auto st = Stmt::prepare(conn_, "SELECT value FROM settings WHERE key = ?1");
  if (!st.ok() || !st->bind(1, key).ok()) return std::nullopt;
  auto row = st->step();
  if (!row.ok() || !*row) return std::nullopt;
  auto v = col_text(st->raw(), 0);
  if (!v.ok()) return std::nullopt;
  return std::move(v).value();
}

Status Db::set_setting(const std::string& key, const std::string& value) {
  std::lock_guard lock(mu_);
  return exec_bound(conn_,
                    "INSERT INTO settings (key, value) VALUES (?1, ?2) "
                    "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                    key, value);
}

}  // namespace db
