/*
 * Checks how the message store writes, reads, edits, finds and deletes messages in an SQLite file.
 * Most tests write through the store and then look at the outcome from two sides, through the
 * store's own reads and through plain SQL on the table, so a fault in a write cannot hide behind a
 * matching fault in a read. Plain SQL also sets up what the store would not write itself:
 * malformed columns, a refusing trigger, a renamed table, rows changed behind its back. Batches
 * are driven both through the store and by hand on a separate connection. The later checks in a
 * test often build on the rows left by the earlier ones, so their order matters.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "db/batch.h"
#include "db/store_fixture.h"

namespace {

using dbtest::msg;
using dbtest::raw_exec;
using dbtest::StoreTest;

// Two upper-case digits for each byte, so "i:" gives "693A". The loop variable is unsigned because
// a negative char, as in the bytes of "š", would shift to a negative index. The result goes
// between the quotes of an SQL x'...' literal, where no byte needs escaping.
std::string hex(const std::string& s) {
  static const char* d = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    out += d[c >> 4];
    out += d[c & 15];
  }
  return out;
}

// One attachment has no content id and the other has one, so a round trip covers both states of
// the optional field.
db::Message full_message() {
  db::Message m = msg("18c2", "18c0", 1700000000123, "INBOX,UNREAD", "Sąskaita už gruodį");
  m.reply_to = "buhalterija@pvz.lt";
  m.cc = "kitas@pvz.lt";
  m.body_html = "<p>Sveiki</p>";
  m.message_id_header = "<abc@pvz.lt>";
  m.references = "<root@pvz.lt>";
  m.attachments = {{"ANGjdJ8", "saskaita.pdf", "application/pdf", 12345, std::nullopt},
                   {"data:aGk=", "logo.png", "image/png", 2, "logo@pvz"}};
  return m;
}

// Two layers wrap the message: the outer result tells whether the read worked, the inner optional
// whether the id is stored. An unknown id is therefore a success without a value, not an error.
TEST_F(StoreTest, MessageReadsBackAsStored) {
  auto m = full_message();
  put(m);
  auto got = db_->get(m.id);
  ASSERT_TRUE(got.ok()) << got.error();
  ASSERT_TRUE(got->has_value());
  EXPECT_EQ(**got, m);
  EXPECT_FALSE((*got)->summary.has_value());
  EXPECT_FALSE((*got)->category.has_value());

  // ordered_json keeps the keys in the order they were added, which gives the checks of the first
  // and last key a meaning; the plain json type would sort them by name. Absent optionals must
  // appear as null rather than be left out.
  nlohmann::ordered_json j = **got;
  EXPECT_EQ(j["references"], "<root@pvz.lt>");
  EXPECT_TRUE(j["summary"].is_null());
  EXPECT_TRUE(j["attachments"][0]["content_id"].is_null());
  EXPECT_EQ(j.begin().key(), "id");
  EXPECT_EQ((--j.end()).key(), "category");
  EXPECT_EQ(j.get<db::Message>(), m);

  auto missing = db_->get("nera");
  ASSERT_TRUE(missing.ok());
  EXPECT_FALSE(missing->has_value());
  EXPECT_TRUE(db_->exists(m.id));
  EXPECT_FALSE(db_->exists("nera"));
}

// Bodies are bound where they are: one with a NUL inside is kept whole,
// and one large enough is written with the page cache cut for its batch,
// the connection's own cache set back after it. Either is found by the
// word after the NUL or at its end, and its index entries are those the
// row gives.
TEST_F(StoreTest, BodiesAreStoredWholeAndFoundByTheirLastWord) {
  std::string large;
  const std::string line = "Eilutė " + std::string(1000, 'z') + "\r\n";  // long words: few index entries
  while (large.size() <= db::Batch::kLargeBodies) large += line;
  // The length is given explicitly because a string built from the bare literal would stop at the
  // NUL after "Prieš". sizeof counts the literal's closing NUL too, hence the minus one.
  const std::pair<const char*, std::string> cases[] = {
      {"nul", std::string("Prieš\0po nulio paskutinis", sizeof("Prieš\0po nulio paskutinis") - 1)},
      {"large", large + "paskutinis"},
  };
  sqlite3* conn = nullptr;
  ASSERT_EQ(sqlite3_open(path_.c_str(), &conn), SQLITE_OK);
  sqlite3_busy_timeout(conn, 5000);
  ASSERT_EQ(sqlite3_exec(conn, "PRAGMA cache_size = 3000", nullptr, nullptr, nullptr), SQLITE_OK);
  {
    // Shared by both batches and gone at the end of this block, before sqlite3_close, which
    // refuses to close a connection that still has unfinalized statements.
    db::BatchStatements statements;
    for (const auto& [id, body] : cases) {
      auto m = msg(id, id, 1);
      m.body_text = body;
      // The transaction is opened and committed by the caller here. The batch is finished and
      // destroyed in between, and the store's connection can see the row only after the COMMIT.
      ASSERT_EQ(sqlite3_exec(conn, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
      {
        db::Batch batch(conn, statements);
        ASSERT_TRUE(batch.upsert_taking_text(m).ok()) << id;
        ASSERT_TRUE(batch.finish().ok()) << id;
      }
      ASSERT_EQ(sqlite3_exec(conn, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);

      auto got = db_->get(id);
      ASSERT_TRUE(got.ok() && got->has_value()) << id;
      EXPECT_EQ((*got)->body_text.size(), body.size()) << id;
      // The strings are compared inside EXPECT_TRUE, so a mismatch reports the id without printing
      // a body that may be larger than kLargeBodies.
      EXPECT_TRUE((*got)->body_text == body) << id;
      // The same bytes bound as a blob could still compare equal above, but would give "blob"
      // here.
      EXPECT_EQ(one("SELECT typeof(body_text) FROM messages WHERE id = '" + std::string(id) + "'"), "text");
    }
  }
  // Read on the connection that ran the batches: 3000 must be back after the large body as well as
  // after the small one.
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(conn, "PRAGMA cache_size", -1, &st, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int64(st, 0), 3000);
  sqlite3_finalize(st);
  sqlite3_close(conn);

  auto hits = db_->search_text({"paskutinis"}, 5);
  ASSERT_TRUE(hits.ok()) << hits.error();
  std::vector<std::string> ids;
  for (const auto& h : *hits) ids.push_back(h.id);
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::string>{"large", "nul"}));
  EXPECT_TRUE(dbtest::index_matches_rows(path_));
}

// A second write with the same id updates the row in place: the rowid stays, and so do the
// summary, category and snooze set between the writes. The message's own fields are taken as
// given, even an empty snippet, and the search index drops the words of the old subject.
TEST_F(StoreTest, SecondWriteKeepsSummaryCategoryAndSnooze) {
  put(msg("m1", "t1", 10, "INBOX", "pirma versija"));
  ASSERT_TRUE(db_->set_summary("m1", "Trumpai").ok());
  ASSERT_TRUE(db_->set_category("t1", "reply").ok());
  ASSERT_TRUE(db_->set_snooze("t1", 999).ok());
  std::string rowid = one("SELECT rowid FROM messages WHERE id = 'm1'");

  auto second = msg("m1", "t1", 10, "INBOX,STARRED", "antra versija");
  second.snippet = "";
  put(second);
  EXPECT_EQ(one("SELECT count(*) FROM messages"), "1");
  EXPECT_EQ(one("SELECT rowid FROM messages WHERE id = 'm1'"), rowid);
  EXPECT_EQ(one("SELECT snooze_until FROM messages"), "999");
  auto got = db_->get("m1");
  ASSERT_TRUE(got.ok() && got->has_value());
  EXPECT_EQ((*got)->summary, "Trumpai");
  EXPECT_EQ((*got)->category, "reply");
  EXPECT_EQ((*got)->subject, "antra versija");
  EXPECT_EQ((*got)->snippet, "");
  EXPECT_EQ((*got)->labels, "INBOX,STARRED");
  EXPECT_EQ(db_->search_text({"pirma"}, 10)->size(), 0u);
  EXPECT_EQ(db_->search_text({"antra"}, 10)->size(), 1u);
}

TEST_F(StoreTest, AttachmentTextThatIsNoListReadsAsNone) {
  put(msg("m1", "t1", 1));
  EXPECT_EQ(one("SELECT attachments FROM messages"), "[]");
  // Five ways to miss the expected shape: no JSON at all, an object instead of a list, an item
  // lacking keys, an item that is no object, and a size of the wrong type. The message itself must
  // still read without an error.
  for (const char* text : {"not json", "{\"attachment_id\":\"a\"}", "[{\"filename\":\"x\"}]", "[1]",
                           "[{\"attachment_id\":\"a\",\"filename\":\"f\",\"mime_type\":\"t\","
                           "\"size\":\"big\"}]"}) {
    raw_exec(path_, std::string("UPDATE messages SET attachments = '") + text + "'");
    auto got = db_->get("m1");
    ASSERT_TRUE(got.ok()) << text << ": " << got.error();
    EXPECT_TRUE((*got)->attachments.empty()) << text;
  }
  // Extra keys are ignored, a missing content_id is absent.
  raw_exec(path_,
           "UPDATE messages SET attachments = '[{\"attachment_id\":\"a\",\"filename\":\"f.txt\","
           "\"mime_type\":\"text/plain\",\"size\":3,\"extra\":true}]'");
  auto got = db_->get("m1");
  ASSERT_EQ((*got)->attachments.size(), 1u);
  EXPECT_EQ((*got)->attachments[0], (db::Attachment{"a", "f.txt", "text/plain", 3, std::nullopt}));
}

// SQLite keeps text that does not look like a number as text even in an integer column, so such a
// value can be stored. Reading it is an error both for the single message and for its whole
// thread, unlike a malformed attachment list.
TEST_F(StoreTest, WrongColumnTypeIsAnError) {
  put(msg("m1", "t1", 1));
  raw_exec(path_, "UPDATE messages SET internal_date = 'eilė' WHERE id = 'm1'");
  auto got = db_->get("m1");
  ASSERT_FALSE(got.ok());
  // rfind with position 0 can match only at the start, so this tests for the prefix and leaves the
  // rest of the text open.
  EXPECT_EQ(got.error().rfind("DB klaida: ", 0), 0u);
  EXPECT_FALSE(db_->thread("t1").ok());
}

// An edit keeps the order of the stored labels, appends new ones at the end and drops empty
// pieces. In the first case INBOX is already there and is not added twice, UNREAD goes and STARRED
// follows Label_7. The unread flag follows the exact label UNREAD, so "unread" does not set it,
// and removing a label that is absent does nothing.
TEST_F(StoreTest, LabelEdits) {
  struct Case {
    std::string stored;
    std::vector<std::string> add, remove;
    std::string labels;
    bool unread;
  } cases[] = {
      {"INBOX,UNREAD,Label_7", {"STARRED", "INBOX"}, {"UNREAD"}, "INBOX,Label_7,STARRED", false},
      {"INBOX", {"UNREAD"}, {}, "INBOX,UNREAD", true},
      {",INBOX,,SENT", {}, {"SENT"}, "INBOX", false},
      {"INBOX,unread", {}, {}, "INBOX,unread", false},
      {"", {"TRASH"}, {"INBOX"}, "TRASH", false},
  };
  // Each case writes over the same id, so the table holds a single row and the queries below need
  // no WHERE.
  for (const auto& c : cases) {
    put(msg("m1", "t1", 1, c.stored));
    ASSERT_TRUE(db_->modify_message_labels("m1", c.add, c.remove).ok());
    EXPECT_EQ(one("SELECT labels FROM messages"), c.labels) << c.stored;
    EXPECT_EQ(one("SELECT is_unread FROM messages"), c.unread ? "1" : "0") << c.stored;
  }
  ASSERT_TRUE(db_->set_labels("m1", {"INBOX", "UNREAD"}).ok());
  EXPECT_EQ(one("SELECT labels || '/' || is_unread FROM messages"), "INBOX,UNREAD/1");
  // Editing a message that is not stored changes nothing and is no error.
  EXPECT_TRUE(db_->modify_message_labels("nera", {"INBOX"}, {}).ok());
  EXPECT_TRUE(db_->set_labels("nera", {"INBOX"}).ok());
  EXPECT_EQ(one("SELECT count(*) FROM messages"), "1");
}

// An unknown id and a message without labels both give an empty list; exists or stored_labels can
// tell them apart.
TEST_F(StoreTest, LabelsOfSplitsAndDropsEmptyPieces) {
  put(msg("m1", "t1", 1, ",INBOX,,SENT"));
  EXPECT_EQ(db_->labels_of("m1"), (std::vector<std::string>{"INBOX", "SENT"}));
  EXPECT_TRUE(db_->labels_of("nera").empty());
}

// The label text of several ids in one read: only the stored ones answer,
// each once, with its text as stored; ids are matched whole, quotes and
// backslashes included.
TEST_F(StoreTest, StoredLabelsOfManyIds) {
  put(msg("m1", "t1", 1, ",INBOX,,SENT"));
  put(msg("a\"b\\c", "t1", 2, ""));
  put(msg("m10", "t2", 3, "INBOX"));
  // "m" is a prefix of two stored ids and must match neither, "m1" is asked for twice, and the
  // quoted id has empty labels, which must come back as an empty text and not as a missing entry.
  auto got = db_->stored_labels({"m1", "nera", "a\"b\\c", "m1", "m"});
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(*got, (std::map<std::string, std::string>{{"m1", ",INBOX,,SENT"}, {"a\"b\\c", ""}}));
  auto none = db_->stored_labels({});
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());
}

// All threads edit one row through the same store. The labels i * 25 + k run from 0 to 199 without
// a repeat, so with INBOX there must be 201; an edit that read the list before another one was
// written would lose a label and lower the count.
TEST_F(StoreTest, ConcurrentLabelEditsAreNotLost) {
  put(msg("m1", "t1", 1, "INBOX"));
  std::vector<std::thread> workers;
  for (int i = 0; i < 8; ++i) {
    workers.emplace_back([this, i] {
      for (int k = 0; k < 25; ++k) {
        auto s = db_->modify_message_labels("m1", {"Label_" + std::to_string(i * 25 + k)}, {});
        EXPECT_TRUE(s.ok());
      }
    });
  }
  for (auto& w : workers) w.join();
  EXPECT_EQ(db_->labels_of("m1").size(), 201u);
}

// The edit reaches every message of t1, including "b", which has neither label, and leaves t2
// alone: the one unread flag that remains is that of "c".
TEST_F(StoreTest, ThreadLabelEditsEveryMessage) {
  put(msg("a", "t1", 2, "INBOX,UNREAD"));
  put(msg("b", "t1", 1, "SENT"));
  put(msg("c", "t2", 3, "INBOX,UNREAD"));
  ASSERT_TRUE(db_->modify_thread_labels("t1", {}, {"UNREAD", "INBOX"}).ok());
  EXPECT_EQ(db_->labels_of("a"), (std::vector<std::string>{}));
  EXPECT_EQ(db_->labels_of("b"), (std::vector<std::string>{"SENT"}));
  EXPECT_EQ(db_->labels_of("c"), (std::vector<std::string>{"INBOX", "UNREAD"}));
  EXPECT_EQ(one("SELECT sum(is_unread) FROM messages"), "1");
}

// INBOX must match as a whole piece of the comma-separated text, first or last in it, and not as
// the beginning of INBOX2.
TEST_F(StoreTest, WholeLabelMatching) {
  put(msg("a", "t1", 1, "INBOX"));
  put(msg("b", "t2", 2, "INBOX2"));
  put(msg("c", "t3", 3, "SENT,INBOX"));
  auto r = db_->ids_with_label_dates("INBOX");
  ASSERT_TRUE(r.ok());
  std::vector<std::pair<std::string, int64_t>> got = *r;
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::pair<std::string, int64_t>>{{"a", 1}, {"c", 3}}));
}

// "i:šiukšlės:" has 11 characters but 14 bytes, as š and ė take two each. SQLite's substr counts
// characters in text, so a byte length would compare too much of the id and find nothing. A prefix
// found further inside an id, as in "p:inbox:i:inbox:7:12", does not count.
TEST_F(StoreTest, PrefixesCountCharacters) {
  for (const char* id : {"i:inbox:7:12", "i:inbox2:7:12", "p:inbox:i:inbox:7:12", "i:šiukšlės:1:2",
                         "i:šiukšlėsX:1:3"}) {
    put(msg(id, "t", 1));
  }
  auto listed = db_->ids_with_prefix("i:šiukšlės:");
  ASSERT_TRUE(listed.ok());
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0], (std::pair<std::string, std::string>{"i:šiukšlės:1:2", "INBOX"}));

  ASSERT_TRUE(db_->delete_prefix("i:inbox:").ok());
  ASSERT_TRUE(db_->delete_prefix("i:šiukšlės:").ok());
  EXPECT_FALSE(db_->exists("i:inbox:7:12"));
  EXPECT_FALSE(db_->exists("i:šiukšlės:1:2"));
  EXPECT_TRUE(db_->exists("i:inbox2:7:12"));
  EXPECT_TRUE(db_->exists("p:inbox:i:inbox:7:12"));
  EXPECT_TRUE(db_->exists("i:šiukšlėsX:1:3"));
}

// The range over the primary key against the character test it replaces,
// on ids that sort next to each other and prefixes that end inside them,
// on multi-byte characters and on the highest code point.
TEST_F(StoreTest, PrefixRangeGivesTheRowsOfTheCharacterTest) {
  // ';' is the byte right after ':', so "i:inbox;" sorts just past all ids that begin with
  // "i:inbox:" and shows an upper bound that is off by one.
  const std::vector<std::string> ids = {
      "i:inbox:7:1", "i:inbox:7:12", "i:inbox:70:1", "i:inbox:8:1", "i:inbox2:7:1", "i:inbox;", "i:inboy",
      "i:šiukšlės:1:2", "i:šiukšlėt", "i:šiukšlės", "p:inbox:i:inbox:7:1", "i", "", "j",
      "i:\xF4\x8F\xBF\xBF", "i:\xF4\x8F\xBF\xBF:1", "i:\xF4\x8F\xBF\xC0"};
  // The id is repeated in the labels so that each row has its own text, and a listing that paired
  // an id with another row's labels would fail.
  for (const auto& id : ids) put(msg(id, "t", 1, "INBOX," + id));
  const char* prefixes[] = {"i:inbox:7:", "i:inbox:7", "i:inbox:", "i:inbox", "i:šiukšlės", "i:šiukšlės:",
                            "i:šiukšl", "i:", "i", "", "p:", "q", "i:\xF4\x8F\xBF\xBF",
                            "zzz"};
  for (const char* prefix : prefixes) {
    std::string p = prefix;
    // The plain character test serves as the reference. length of the cast text counts characters,
    // and for the empty prefix substr gives '' for each id, so every row is expected.
    auto want = dbtest::raw_query(path_, "SELECT id, labels FROM messages WHERE substr(id, 1, length(CAST(x'" +
                                             hex(p) + "' AS TEXT))) = CAST(x'" + hex(p) + "' AS TEXT) ORDER BY id");
    auto got = db_->ids_with_prefix(p);
    ASSERT_TRUE(got.ok()) << got.error();
    std::vector<std::vector<std::string>> rows;
    for (const auto& [id, labels] : *got) rows.push_back({id, labels});
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, want) << "prefix \"" << p << "\"";
  }
  // Deleting by prefix takes exactly the listed rows.
  for (const char* prefix : {"i:inbox:7", "i:šiukšlės", "i:\xF4\x8F\xBF\xBF", ""}) {
    // The deletes build on each other: "i:inbox:7" takes "i:inbox:7:1", "i:inbox:7:12" and
    // "i:inbox:70:1", the next prefix works on what is left, and the empty one comes last because
    // it empties the table.
    std::string p = prefix;
    auto before = db_->message_count();
    auto listed = db_->ids_with_prefix(p);
    ASSERT_TRUE(listed.ok());
    ASSERT_TRUE(db_->delete_prefix(p).ok());
    EXPECT_EQ(db_->message_count(), before - static_cast<int64_t>(listed->size())) << p;
    EXPECT_TRUE(db_->ids_with_prefix(p)->empty()) << p;
  }
}

// A batch sees its own writes, and a write that fails ends it with the
// writes before it kept, as single writes would have left them.
TEST_F(StoreTest, BatchKeepsTheWritesBeforeAFailure) {
  // RAISE(ABORT) undoes only the refused statement and leaves the transaction open, so what
  // happens to the earlier writes is up to the store.
  raw_exec(path_, "CREATE TRIGGER refuse BEFORE INSERT ON messages WHEN new.id = 'bad' "
                  "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  auto a = msg("a", "ta", 1);
  a.message_id_header = "<a@pvz.lt>";
  std::optional<std::string> seen;
  auto s = db_->write_batch([&](db::Batch& b) -> Status {
    TB_TRY(b.upsert(a));
    // Looked up inside the batch, before anything is committed, so only the batch's own view can
    // find "a".
    seen = b.thread_of_message_id("<a@pvz.lt>");
    TB_TRY(b.upsert(msg("bad", "tb", 2)));
    return b.upsert(msg("c", "tc", 3));
  });
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "DB klaida: refused");
  EXPECT_EQ(seen, std::optional<std::string>("ta"));
  EXPECT_EQ(one("SELECT group_concat(id) FROM messages"), "a");
  // The store is out of the transaction: the next write stands by itself.
  put(msg("d", "td", 4));
  // The rows are "a" and "d", and the search index must agree: neither the refused message nor
  // "c", which was never reached, may have left an entry.
  EXPECT_EQ(one("SELECT COUNT(*) FROM messages"), "2");
  EXPECT_EQ(one("SELECT COUNT(*) FROM msg_fts WHERE msg_fts MATCH 'tema'"), "2");
}

// A moved message waits under an id starting with "p:" until it is seen in its new folder.
// adopt_pending then finds it by its Message-ID header and gives it the new id, which keeps the
// summary and thread. An empty header never matches, and the header is compared with case.
TEST_F(StoreTest, MovedMessageIsAdoptedUnderItsNewId) {
  auto m = msg("i:inbox:9:3", "t1", 5, "INBOX,UNREAD");
  m.message_id_header = "<mv@pvz.lt>";
  put(m);
  ASSERT_TRUE(db_->set_summary(m.id, "Santrauka").ok());
  ASSERT_TRUE(db_->rename(m.id, "p:archive:i:inbox:9:3", "").ok());
  EXPECT_EQ(one("SELECT is_unread FROM messages"), "1");  // rename leaves the flag alone
  ASSERT_TRUE(db_->rename("p:archive:i:inbox:9:3", "p:archive:i:inbox:9:3", "UNREAD").ok());
  EXPECT_EQ(one("SELECT is_unread FROM messages"), "1");

  // This row already occupies the id to be adopted. A failed adoption must leave it alone, and a
  // successful one must replace it; the count of 1 and the thread t1 show that the moved row is
  // the survivor.
  auto stale = msg("i:archive:9:40", "t9", 1, "");
  put(stale);
  EXPECT_FALSE(db_->adopt_pending("", "i:archive:9:40"));
  EXPECT_FALSE(db_->adopt_pending("<other@pvz.lt>", "i:archive:9:40"));
  EXPECT_TRUE(db_->adopt_pending("<mv@pvz.lt>", "i:archive:9:40"));
  EXPECT_EQ(one("SELECT count(*) FROM messages"), "1");
  auto got = db_->get("i:archive:9:40");
  ASSERT_TRUE(got.ok() && got->has_value());
  EXPECT_EQ((*got)->summary, "Santrauka");
  EXPECT_EQ((*got)->thread_id, "t1");
  EXPECT_EQ(db_->thread_of_message_id("<mv@pvz.lt>"), "t1");
  EXPECT_FALSE(db_->thread_of_message_id("").has_value());
  EXPECT_FALSE(db_->thread_of_message_id("<MV@pvz.lt>").has_value());
}

TEST_F(StoreTest, ClearingTheCacheKeepsTheUsersOwnData) {
  put(msg("m1", "t1", 1, "INBOX", "valomas"));
  ASSERT_TRUE(db_->add_scheduled("send", 100, "{}", "vėliau").ok());
  ASSERT_TRUE(db_->save_projects({{0, "Namai", "", 0}}, false).ok());
  auto pid = db_->projects()->at(0).id;
  ASSERT_TRUE(db_->set_thread_project("t1", pid, true).ok());
  // The last argument separates the two assignments: the one made with true outlives the clearing,
  // the one made with false goes with the mail.
  ASSERT_TRUE(db_->set_thread_project("t2", pid, false).ok());
  ASSERT_TRUE(db_->set_thread_summary("t1", "m1", "S").ok());
  db::InviteRow inv;
  inv.message_id = "m1";
  inv.uid = "u";
  ASSERT_TRUE(db_->save_invite(inv).ok());
  db::UsageRec rec;
  rec.ts = 1;
  rec.feature = "ask";
  ASSERT_TRUE(db_->add_usage(rec).ok());
  ASSERT_TRUE(db_->set_setting("k", "v").ok());

  ASSERT_TRUE(db_->clear_messages().ok());
  EXPECT_EQ(db_->message_count(), 0);
  // A shadow table of the full-text index with one row per indexed document; zero shows that the
  // index was emptied along with the messages.
  EXPECT_EQ(one("SELECT count(*) FROM msg_fts_docsize"), "0");
  EXPECT_EQ(db_->list_scheduled()->size(), 1u);
  EXPECT_EQ(one("SELECT group_concat(thread_id) FROM thread_project"), "t1");
  EXPECT_EQ(db_->projects()->size(), 1u);
  EXPECT_EQ(db_->thread_summary("t1", "m1"), "S");
  EXPECT_TRUE(db_->invite("m1").has_value());
  EXPECT_EQ(db_->usage_stats(0)->total.calls, 1);
  EXPECT_EQ(db_->get_setting("k"), "v");
}

// Both settings are written to the messages stored at that moment. Ending a snooze writes 0 rather
// than NULL, since sum over NULLs alone would be NULL, and a message that joins the thread later
// does not inherit the category.
TEST_F(StoreTest, ThreadWideSnoozeAndCategory) {
  put(msg("a", "t1", 1));
  put(msg("b", "t1", 2));
  put(msg("c", "t2", 3));
  ASSERT_TRUE(db_->set_snooze("t1", 500).ok());
  ASSERT_TRUE(db_->set_category("t1", "info").ok());
  EXPECT_EQ(one("SELECT group_concat(id) FROM messages WHERE snooze_until = 500 AND category = 'info'"),
            "a,b");
  ASSERT_TRUE(db_->set_snooze("t1", std::nullopt).ok());
  EXPECT_EQ(one("SELECT sum(snooze_until) FROM messages"), "0");
  put(msg("d", "t1", 4));
  EXPECT_EQ(one("SELECT category IS NULL FROM messages WHERE id = 'd'"), "1");
}

// With the table renamed every query on it fails. Calls that return a plain value fall back to
// false, 0 or an empty list, so their callers cannot tell a failure from an absence; calls that
// return a result or status carry SQLite's message.
TEST_F(StoreTest, FailuresAndFallbacks) {
  put(msg("m1", "t1", 1));
  raw_exec(path_, "ALTER TABLE messages RENAME TO gone;");
  EXPECT_FALSE(db_->exists("m1"));
  EXPECT_EQ(db_->message_count(), 0);
  EXPECT_TRUE(db_->labels_of("m1").empty());
  EXPECT_EQ(db_->stored_labels({"m1"}).error(), "DB klaida: no such table: messages");
  EXPECT_FALSE(db_->adopt_pending("<x>", "n"));
  auto s = db_->upsert(msg("m2", "t1", 1));
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "DB klaida: no such table: messages");
  EXPECT_EQ(db_->delete_message("m1").error(), "DB klaida: no such table: messages");
}

}  // namespace

namespace {

// The batch statements live from one batch to the next; none may keep the
// connection reading an old state of the file after its call, and each is
// prepared again when another connection has changed the schema.
TEST_F(StoreTest, KeptBatchStatementsSeeOtherConnectionsWrites) {
  auto m = msg("a", "ta", 1);
  m.message_id_header = "<a@pvz.lt>";
  put(m);
  EXPECT_EQ(db_->thread_of_message_id("<a@pvz.lt>"), "ta");
  // The first lookup has already used its statement. This changes both the row and the schema from
  // outside, so the next lookup must see the new thread id and also cope with a statement prepared
  // against the old schema.
  raw_exec(path_, "UPDATE messages SET thread_id = 'tb' WHERE id = 'a'; CREATE TABLE other (x);");
  EXPECT_EQ(db_->thread_of_message_id("<a@pvz.lt>"), "tb");
  // A lookup that finds nothing ends by another path than a hit, and must not leave its statement
  // open either.
  EXPECT_FALSE(db_->adopt_pending("<nera@pvz.lt>", "b"));
  raw_exec(path_, "INSERT INTO messages (id, thread_id, message_id_header) VALUES ('p:1', 'tp', '<p@pvz.lt>');");
  EXPECT_TRUE(db_->adopt_pending("<p@pvz.lt>", "c"));
  EXPECT_TRUE(db_->exists("c"));
  put(msg("d", "td", 2));
  // "c" is the row inserted as 'p:1', now under its adopted id. The inner ORDER BY is there
  // because group_concat takes the rows in the order they arrive.
  EXPECT_EQ(one("SELECT group_concat(id) FROM (SELECT id FROM messages ORDER BY id)"), "a,c,d");
  // A checkpoint can copy the whole log: no statement of the store holds a read.
  EXPECT_EQ(dbtest::raw_query(path_, "PRAGMA wal_checkpoint(TRUNCATE)")[0][0], "0");
}

}  // namespace
