// The full-text index as the store's writes feed it, checked against the
// triggers that used to feed it: the same writes (single upserts, batches,
// updates with and without new text, label, snooze and category changes,
// moves, deletes one by one, by prefix and all at once, adopted pending
// rows) applied
// to a second file through the old statements and triggers must leave the
// same rows and the same index entries (term, row, column, position), and
// both indexes must pass their own integrity check.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <random>

#include "db/batch.h"
#include "db/message.h"
#include "db/old_statements.h"
#include "db/store_fixture.h"

namespace {

using dbtest::msg;

constexpr const char* kOldUpsert =
    "INSERT INTO messages (id, thread_id, from_addr, reply_to, to_addr, cc, subject, date, snippet, "
    "body_text, body_html, internal_date, is_unread, labels, message_id_header, refs, attachments) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17) "
    "ON CONFLICT(id) DO UPDATE SET thread_id=excluded.thread_id, from_addr=excluded.from_addr, "
    "reply_to=excluded.reply_to, to_addr=excluded.to_addr, cc=excluded.cc, subject=excluded.subject, "
    "date=excluded.date, snippet=excluded.snippet, body_text=excluded.body_text, "
    "body_html=excluded.body_html, internal_date=excluded.internal_date, is_unread=excluded.is_unread, "
    "labels=excluded.labels, message_id_header=excluded.message_id_header, refs=excluded.refs, "
    "attachments=excluded.attachments";

// The second file, written as the store wrote before.
class Oracle {
 public:
  explicit Oracle(const std::string& path) {
    {
      auto made = db::Db::open(path);  // today's schema, then the old triggers
      EXPECT_TRUE(made.ok());
    }
    EXPECT_EQ(sqlite3_open(path.c_str(), &c_), SQLITE_OK);
    // The store of before had no substring index either, nor a version.
    exec("DROP TRIGGER msg_sub_ad; DROP TABLE msg_sub; DROP TABLE msg_sub_cursor; PRAGMA user_version = 0;");
    exec(dbtest::kFtsFeedTriggers);
  }
  ~Oracle() { sqlite3_close(c_); }

  void exec(const std::string& sql) {
    char* e = nullptr;
    EXPECT_EQ(sqlite3_exec(c_, sql.c_str(), nullptr, nullptr, &e), SQLITE_OK) << (e ? e : "") << " in " << sql;
    sqlite3_free(e);
  }
  void run(const char* sql, const std::vector<std::string>& texts, int64_t date = 0, bool unread = false) {
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(c_, sql, -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(c_);
    for (size_t i = 0; i < texts.size(); ++i)
      sqlite3_bind_text(st, static_cast<int>(i + 1), texts[i].c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_bind_parameter_count(st) == 17) {
      sqlite3_bind_int64(st, 12, date);
      sqlite3_bind_int64(st, 13, unread ? 1 : 0);
    }
    EXPECT_EQ(sqlite3_step(st), SQLITE_DONE) << sqlite3_errmsg(c_);
    sqlite3_finalize(st);
  }
  void upsert(const db::Message& m) {
    run(kOldUpsert, {m.id, m.thread_id, m.from_addr, m.reply_to, m.to_addr, m.cc, m.subject, m.date, m.snippet,
                     m.body_text, m.body_html, "", "", m.labels, m.message_id_header, m.references,
                     db::attachments_to_text(m.attachments)},
        m.internal_date, m.is_unread);
  }
  // As the store adopts a pending row: it takes the new id, a row already
  // there making room.
  void adopt(const std::string& header, const std::string& new_id) {
    auto rows = query("SELECT id FROM messages WHERE message_id_header = '" + header +
                      "' AND substr(id, 1, 2) = 'p:' LIMIT 1");
    if (rows.empty()) return;
    run("DELETE FROM messages WHERE id = ?1", {new_id});
    run("UPDATE messages SET id = ?2 WHERE id = ?1", {rows[0], new_id});
  }
  std::vector<std::string> query(const std::string& sql) { return rows_of(c_, sql); }

  static std::vector<std::string> rows_of(sqlite3* c, const std::string& sql) {
    std::vector<std::string> out;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(c, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << sqlite3_errmsg(c) << " in " << sql;
      return out;
    }
    while (sqlite3_step(st) == SQLITE_ROW) {
      std::string row;
      for (int i = 0; i < sqlite3_column_count(st); ++i) {
        auto* t = sqlite3_column_text(st, i);
        row += (i ? "|" : "") + std::string(t ? reinterpret_cast<const char*>(t) : "<null>");
      }
      out.push_back(std::move(row));
    }
    sqlite3_finalize(st);
    return out;
  }

 private:
  sqlite3* c_ = nullptr;
};

// Every entry of the file's index, and the rows it indexes.
struct Indexed {
  std::vector<std::string> entries, rows;
  std::string integrity;
};
Indexed indexed(const std::string& path) {
  sqlite3* c = nullptr;
  EXPECT_EQ(sqlite3_open(path.c_str(), &c), SQLITE_OK);
  Indexed out;
  Oracle::rows_of(c, "CREATE VIRTUAL TABLE temp.entries USING fts5vocab(main, 'msg_fts', 'instance')");
  out.entries = Oracle::rows_of(c, "SELECT term, doc, col, offset FROM temp.entries ORDER BY 1, 2, 3, 4");
  out.rows = Oracle::rows_of(c, "SELECT rowid, id FROM messages ORDER BY rowid");
  char* e = nullptr;
  int rc = sqlite3_exec(c, "INSERT INTO msg_fts(msg_fts, rank) VALUES ('integrity-check', 1)", nullptr, nullptr, &e);
  out.integrity = rc == SQLITE_OK ? "ok" : (e ? e : "failed");
  sqlite3_free(e);
  sqlite3_close(c);
  return out;
}

TEST(StoreIndexFeed, SameEntriesAsTheOldTriggers) {
  testing_support::TempDir dir;
  const std::string path = (dir / "selvas.sqlite3").string();
  const std::string oracle_path = (dir / "oracle.sqlite3").string();
  auto opened = db::Db::open(path);
  ASSERT_TRUE(opened.ok()) << opened.error();
  db::DbPtr store = *opened;
  Oracle oracle(oracle_path);

  const char* words[] = {"sąskaita", "ataskaita", "Šiandien", "rytoj", "projektas", "ąžuolas", "labas", "invoice"};
  std::mt19937 rng(7);
  auto text = [&](int n) {
    std::string t;
    for (int i = 0; i < n; ++i) t += std::string(i ? " " : "") + words[rng() % 8];
    return t;
  };
  auto message = [&](int k) {
    auto m = msg("i:inbox:1:" + std::to_string(k), "t" + std::to_string(k % 7), 1000 + k, "INBOX", text(3));
    m.body_text = text(1 + static_cast<int>(rng() % 12));
    m.message_id_header = "<m" + std::to_string(k) + "@pvz.lt>";
    return m;
  };
  std::map<int, db::Message> last;  // the message last written under each key
  auto changed = [&](int k) {
    auto it = last.find(k);
    db::Message m = it == last.end() ? message(k) : it->second;
    switch (it == last.end() ? 0 : rng() % 4) {
      case 0: m = message(k); break;           // new text
      case 1: m.labels = "INBOX,STARRED"; break;  // the indexed text as it was
      case 2: m.subject = text(2); break;
      case 3: m.from_addr = "Rūta <ruta@pvz.lt>"; break;
    }
    last[k] = m;
    return m;
  };

  for (int round = 0; round < 90; ++round) {
    int k = static_cast<int>(rng() % 25);
    // The substring index filled a few rows at a time between the writes.
    if (round % 4 == 3) {
      ASSERT_TRUE(store->index_substrings(1 + round % 6).ok());
    }
    const std::string id = "i:inbox:1:" + std::to_string(k);
    if (round == 60) {  // the cache cleared, the mail fetched again
      ASSERT_TRUE(store->clear_messages().ok());
      oracle.run("DELETE FROM messages", {});
      last.clear();
    }
    switch (rng() % 9) {
      case 0: {  // one message alone
        auto m = changed(k);
        ASSERT_TRUE(store->upsert(m).ok());
        oracle.upsert(m);
        break;
      }
      case 5: {  // read, starred: labels only
        std::vector<std::string> labels = {"INBOX", rng() % 2 ? "UNREAD" : "STARRED"};
        ASSERT_TRUE(store->set_labels(id, labels).ok());
        oracle.run("UPDATE messages SET labels = ?2, is_unread = ?3 WHERE id = ?1",
                   {id, labels[0] + "," + labels[1], labels[1] == "UNREAD" ? "1" : "0"});
        break;
      }
      case 6: {  // moved: a new id and labels, the same row
        if (!last.count(k)) break;
        const std::string moved = "i:archive:1:" + std::to_string(round);
        ASSERT_TRUE(store->rename(id, moved, "ARCHIVE").ok());
        oracle.run("UPDATE messages SET id = ?2, labels = ?3 WHERE id = ?1", {id, moved, "ARCHIVE"});
        last.erase(k);
        break;
      }
      case 7: {  // a thread snoozed and put in a category
        const std::string thread = "t" + std::to_string(k % 7);
        ASSERT_TRUE(store->set_snooze(thread, 5000 + round).ok());
        ASSERT_TRUE(store->set_category(thread, "updates").ok());
        oracle.run("UPDATE messages SET snooze_until = ?2 WHERE thread_id = ?1", {thread, std::to_string(5000 + round)});
        oracle.run("UPDATE messages SET category = ?2 WHERE thread_id = ?1", {thread, "updates"});
        break;
      }
      case 8: {  // a folder's rows by their id prefix ("...:1" takes 1 and 10-19)
        if (round % 3) break;
        const std::string prefix = "i:inbox:1:" + std::to_string(k % 3);
        ASSERT_TRUE(store->delete_prefix(prefix).ok());
        oracle.run("DELETE FROM messages WHERE substr(id, 1, length(?1)) = ?1", {prefix});
        std::erase_if(last, [&](const auto& kv) { return ("i:inbox:1:" + std::to_string(kv.first)).starts_with(prefix); });
        break;
      }
      case 1: {  // gone
        ASSERT_TRUE(store->delete_message(id).ok());
        oracle.run("DELETE FROM messages WHERE id = ?1", {id});
        last.erase(k);
        break;
      }
      case 2: {  // a message sent from here, stored as pending, adopted in a batch
        auto pending = message(100 + round);
        pending.id = "p:inbox:" + std::to_string(round);
        ASSERT_TRUE(store->upsert(pending).ok());
        oracle.upsert(pending);
        auto before = changed(k);
        auto fetched = pending;
        fetched.id = id;
        ASSERT_TRUE(store->write_batch([&](db::Batch& b) -> Status {
          TB_TRY(b.upsert(before));
          b.adopt_pending(fetched.message_id_header, fetched.id);
          return b.upsert(fetched);
        }).ok());
        oracle.exec("BEGIN");
        oracle.upsert(before);
        oracle.adopt(fetched.message_id_header, fetched.id);
        oracle.upsert(fetched);
        oracle.exec("COMMIT");
        last[k] = fetched;
        break;
      }
      default: {  // a fetched chunk, the same key written twice in it
        std::vector<db::Message> chunk;
        for (int j = 0; j < 6; ++j) chunk.push_back(changed(static_cast<int>(rng() % 25)));
        chunk.push_back(changed(k));
        chunk.push_back(changed(k));
        ASSERT_TRUE(store->write_batch([&](db::Batch& b) -> Status {
          for (const auto& m : chunk) TB_TRY(b.upsert(m));
          return ok();
        }).ok());
        oracle.exec("BEGIN");
        for (const auto& m : chunk) oracle.upsert(m);
        oracle.exec("COMMIT");
      }
    }
  }

  Indexed got = indexed(path), want = indexed(oracle_path);
  EXPECT_EQ(got.integrity, "ok");
  EXPECT_EQ(want.integrity, "ok");
  EXPECT_FALSE(want.entries.empty());
  EXPECT_EQ(got.rows, want.rows);
  EXPECT_EQ(got.entries, want.entries);
  // The substring index is fed by the same writes below its cursor, and
  // the steps put in the rest.
  EXPECT_TRUE(dbtest::index_matches_rows(path, "msg_sub"));
  ASSERT_TRUE(dbtest::index_every_substring(*store, 4));
  EXPECT_TRUE(dbtest::index_matches_rows(path, "msg_sub"));
}

// A batch whose index entries cannot be written commits none of its rows.
TEST(StoreIndexFeed, RowsWithoutTheirEntriesAreNotCommitted) {
  testing_support::TempDir dir;
  const std::string path = (dir / "selvas.sqlite3").string();
  auto opened = db::Db::open(path);
  ASSERT_TRUE(opened.ok()) << opened.error();
  db::DbPtr store = *opened;
  ASSERT_TRUE(store->upsert(msg("a", "ta", 1)).ok());
  dbtest::raw_exec(path, "DROP TABLE msg_fts;");
  auto s = store->write_batch([&](db::Batch& b) -> Status { return b.upsert(msg("b", "tb", 2)); });
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "DB klaida: no such table: msg_fts");
  EXPECT_EQ(dbtest::raw_query(path, "SELECT group_concat(id) FROM messages")[0][0], "a");
}

}  // namespace

namespace {

// A file whose index was fed by the old triggers: they are dropped on open,
// its entries stay, and later writes keep them right.
TEST(StoreIndexFeed, OldTriggersAreDroppedOnOpen) {
  testing_support::TempDir dir;
  const std::string path = (dir / "selvas.sqlite3").string();
  {
    Oracle old(path);
    old.upsert(msg("a", "ta", 1, "INBOX", "senas laiškas"));
    old.upsert(msg("b", "tb", 2, "INBOX", "kitas laiškas"));
  }
  auto opened = db::Db::open(path);
  ASSERT_TRUE(opened.ok()) << opened.error();
  db::DbPtr store = *opened;
  EXPECT_EQ(dbtest::raw_query(path, "SELECT group_concat(name) FROM sqlite_master WHERE type = 'trigger' "
                                    "AND name LIKE 'msg_fts%'")[0][0],
            "msg_fts_ad");
  ASSERT_TRUE(store->upsert(msg("a", "ta", 1, "INBOX", "naujas laiškas")).ok());
  auto hits = [&](const char* word) {
    auto h = store->search_text({word}, 10);
    EXPECT_TRUE(h.ok());
    std::string ids;
    for (const auto& x : h.value_or(std::vector<db::Hit>{})) ids += x.id;
    return ids;
  };
  EXPECT_EQ(hits("senas"), "");
  EXPECT_EQ(hits("naujas"), "a");
  EXPECT_EQ(hits("kitas"), "b");
  EXPECT_EQ(indexed(path).integrity, "ok");
}

}  // namespace

namespace {

// A build from before the store fed the index itself writes rows without
// their entries (it has no insert trigger here): the next open makes the
// index again; the file says which way its index is fed.
TEST(StoreIndexFeed, RowsWrittenWithoutTheirEntriesAreIndexedOnOpen) {
  testing_support::TempDir dir;
  const std::string path = (dir / "selvas.sqlite3").string();
  {
    auto opened = db::Db::open(path);
    ASSERT_TRUE(opened.ok()) << opened.error();
    ASSERT_TRUE((*opened)->upsert(msg("a", "ta", 1, "INBOX", "pirmas laiškas")).ok());
  }
  EXPECT_EQ(dbtest::raw_query(path, "PRAGMA user_version")[0][0], "7");
  dbtest::raw_exec(path, "INSERT INTO messages (id, thread_id, subject) VALUES ('b', 'tb', 'antras laiškas');");
  auto opened = db::Db::open(path);
  ASSERT_TRUE(opened.ok()) << opened.error();
  auto h = (*opened)->search_text({"antras"}, 10);
  ASSERT_TRUE(h.ok()) << h.error();
  ASSERT_EQ(h->size(), 1u);
  EXPECT_EQ((*h)[0].id, "b");
  EXPECT_EQ(indexed(path).integrity, "ok");
}

}  // namespace
