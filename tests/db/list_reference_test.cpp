// The thread list checked against a plain reference statement that groups
// every row of the folder with window functions, over a random mailbox with
// many equal dates. The store's own statement must give the same pages for
// every folder id, search text, cursor and limit.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <map>
#include <set>
#include <random>

#include "db/batch.h"
#include "db/store_fixture.h"
#include "util/fmt.h"

namespace {

using dbtest::msg;

// Equal dates inside a thread keep the first stored message as the
// representative; threads with equal dates come in thread id order.
std::string reference_sql(const std::string& folder) {
  db::FolderFilter f = db::folder_filter(folder);
  const char* unread = folder == "unread" ? "AND any_unread = 1" : "";
  return util::fmt(
      "WITH f AS (SELECT rowid AS rid, * FROM messages WHERE {} AND (?1 = '' OR subject LIKE ?2 OR "
      "from_addr LIKE ?2 OR to_addr LIKE ?2 OR snippet LIKE ?2 OR body_text LIKE ?2)), "
      "r AS (SELECT rid, id, thread_id, from_addr, to_addr, subject, snippet, date, internal_date, "
      "labels, summary, category, "
      "ROW_NUMBER() OVER (PARTITION BY thread_id ORDER BY internal_date DESC, rid ASC) AS rn, "
      "COUNT(*) OVER (PARTITION BY thread_id) AS cnt, "
      "MAX(is_unread) OVER (PARTITION BY thread_id) AS any_unread, "
      "MAX(instr(',' || labels || ',', ',STARRED,') > 0) OVER (PARTITION BY thread_id) AS any_star, "
      "MAX(attachments != '[]') OVER (PARTITION BY thread_id) AS any_att, "
      "MAX(summary) OVER (PARTITION BY thread_id) AS any_summary FROM f) "
      "SELECT r.id, r.thread_id, r.from_addr, r.to_addr, r.subject, r.snippet, r.date, "
      "r.internal_date, r.any_unread, r.any_star, r.any_att, r.cnt, "
      "COALESCE(r.summary, r.any_summary), "
      "CASE WHEN r.category = 'reply' AND EXISTS (SELECT 1 FROM messages s WHERE s.thread_id = "
      "r.thread_id AND instr(',' || s.labels || ',', ',SENT,') > 0 AND instr(',' || s.labels || "
      "',', ',DRAFT,') = 0 AND instr(',' || s.labels || ',', ',TRASH,') = 0 AND s.internal_date >= "
      "r.internal_date AND s.id != r.id) THEN NULL ELSE r.category END, r.labels "
      "FROM r WHERE r.rn = 1 {} AND r.internal_date < ?3 ORDER BY r.internal_date DESC, r.thread_id "
      "LIMIT ?4",
      f.condition, unread);
}

std::optional<std::string> opt_text(sqlite3_stmt* st, int i) {
  if (sqlite3_column_type(st, i) == SQLITE_NULL) return std::nullopt;
  return reinterpret_cast<const char*>(sqlite3_column_text(st, i));
}

class ListReferenceTest : public dbtest::ReferenceStoreTest {
 protected:

  // About 2,400 messages in 700 threads; dates from a narrow range, so that
  // messages of one thread and representatives of different threads often
  // share a date.
  void fill() override {
    std::mt19937 g(4242);
    auto pick = [&](int n) { return static_cast<int>(g() % static_cast<unsigned>(n)); };
    const char* firsts[] = {"INBOX", "INBOX", "INBOX", "SENT", "DRAFT", "TRASH", "SPAM", "", "CATEGORY_UPDATES"};
    const char* words[] = {"alpha", "Beta", "gama", "Žąsis", "delta", "ąžuolas čęėįšųūž", "ĄŽUOLAS ČĘĖĮŠŲŪŽ"};
    const char* cats[] = {"reply", "reply", "newsletter", "work"};
    int n = 0;
    for (int t = 0; t < 700; ++t) {
      std::string tid = "t" + std::to_string(t);
      int size = 1 + pick(6);
      int64_t base = pick(1500);
      for (int k = 0; k < size; ++k) {
        std::vector<std::string> l = {firsts[pick(9)]};
        if (pick(4) == 0) l.push_back(firsts[pick(9)]);
        if (pick(8) == 0) l.push_back("STARRED");
        if (pick(5) == 0) l.push_back("UNREAD");
        if (pick(6) == 0) l.push_back("Label_" + std::to_string(1 + pick(3)));
        if (pick(40) == 0) l.push_back("");
        std::string labels;
        for (size_t i = 0; i < l.size(); ++i) labels += (i ? "," : "") + l[i];
        auto m = msg("m" + std::to_string(n++), tid, base + pick(4) * pick(3), labels,
                     util::fmt("Tema {} {}", words[pick(7)], t));
        m.body_text = pick(3) == 0 ? util::fmt("tekstas {}", words[pick(7)]) : "tekstas";
        if (pick(11) == 0) m.snippet = util::fmt("ištrauka {}", words[pick(7)]);
        if (pick(7) == 0) m.snippet = "a_b 100%";
        if (pick(9) == 0) m.attachments = {{"x", "f.pdf", "application/pdf", 1, std::nullopt}};
        put(m);
        if (pick(6) == 0) { ASSERT_TRUE(db_->set_summary(m.id, util::fmt("santrauka {}", pick(4))).ok()); }
      }
      if (pick(12) == 0) { ASSERT_TRUE(db_->set_snooze(tid, 5000).ok()); }
      if (pick(2) == 0) { ASSERT_TRUE(db_->set_category(tid, cats[pick(4)]).ok()); }
      if (pick(5) == 0) { ASSERT_TRUE(db_->set_thread_project(tid, pick(3), true).ok()); }
    }
  }

  std::vector<db::ListItem> reference(const std::string& folder, const std::string& q, int64_t limit,
                                      std::optional<int64_t> before) {
    sqlite3_stmt* st = nullptr;
    std::string sql = reference_sql(folder);
    EXPECT_EQ(sqlite3_prepare_v2(ref_, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(ref_);
    std::string pattern = "%" + q + "%";
    sqlite3_bind_text(st, 1, q.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, pattern.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(st, 3, before.value_or(std::numeric_limits<int64_t>::max()));
    sqlite3_bind_int64(st, 4, -1);
    if (auto p = db::folder_filter(folder).param) sqlite3_bind_text(st, 9, p->c_str(), -1, SQLITE_TRANSIENT);
    std::vector<db::ListItem> out;
    while (sqlite3_step(st) == SQLITE_ROW) {
      db::ListItem x;
      x.id = *opt_text(st, 0);
      x.thread_id = *opt_text(st, 1);
      x.from_addr = *opt_text(st, 2);
      x.to_addr = *opt_text(st, 3);
      x.subject = *opt_text(st, 4);
      x.snippet = *opt_text(st, 5);
      x.date = *opt_text(st, 6);
      x.internal_date = sqlite3_column_int64(st, 7);
      x.is_unread = sqlite3_column_int64(st, 8) != 0;
      x.is_starred = sqlite3_column_int64(st, 9) != 0;
      x.has_attachments = sqlite3_column_int64(st, 10) != 0;
      x.thread_count = sqlite3_column_int64(st, 11);
      x.summary = opt_text(st, 12);
      x.category = opt_text(st, 13);
      x.labels = *opt_text(st, 14);
      out.push_back(std::move(x));
    }
    sqlite3_finalize(st);
    // A page holds at least `limit` threads and the rest of its last date.
    if (limit >= 0 && out.size() > static_cast<size_t>(limit)) {
      size_t end = static_cast<size_t>(limit);
      while (end > 0 && end < out.size() && out[end].internal_date == out[end - 1].internal_date) ++end;
      out.resize(end);
    }
    return out;
  }

  // One page from both statements; false when they differ.
  bool same_page(const std::string& folder, const std::string& q, int64_t limit, std::optional<int64_t> before,
                 std::vector<db::ListItem>* page = nullptr) {
    auto got = db_->list(folder, q, limit, before);
    EXPECT_TRUE(got.ok()) << folder << ": " << got.error();
    auto want = reference(folder, q, limit, before);
    std::string where = util::fmt("folder \"{}\", q \"{}\", limit {}, before {}", folder, q, limit,
                                  before ? std::to_string(*before) : "none");
    if (!got.ok()) return false;
    EXPECT_EQ(got->size(), want.size()) << where;
    for (size_t i = 0; i < std::min(got->size(), want.size()); ++i) {
      if (!((*got)[i] == want[i])) {
        ADD_FAILURE() << where << ": row " << i << " is " << nlohmann::ordered_json((*got)[i]).dump()
                      << ", expected " << nlohmann::ordered_json(want[i]).dump();
        return false;
      }
    }
    if (page) *page = *got;
    return got->size() == want.size();
  }
};

TEST_F(ListReferenceTest, EveryFolderTextCursorAndLimitGivesTheReferencePages) {
  const char* folders[] = {"inbox", "unread", "all", "sent", "drafts", "starred", "trash", "snoozed",
                           "label:Label_1", "label:", "project:1", "project:0", "project:x",
                           "cat:reply", "cat:newsletter", "cat:", "scheduled", "Inbox"};
  const char* texts[] = {"", "BETA", "žąsis", "%", "a_b"};
  for (const char* folder : folders) {
    for (const char* q : texts) {
      std::vector<db::ListItem> whole;
      ASSERT_TRUE(same_page(folder, q, -1, std::nullopt, &whole));
      ASSERT_TRUE(same_page(folder, q, 0, std::nullopt));
      // Walk the pages as the interface does: every thread once.
      std::optional<int64_t> before;
      size_t walked = 0;
      for (int pages = 0; pages < 40; ++pages) {
        std::vector<db::ListItem> page;
        ASSERT_TRUE(same_page(folder, q, 90, before, &page));
        if (page.empty()) break;
        for (const auto& row : page) {
          ASSERT_LT(walked, whole.size()) << folder << " " << q;
          EXPECT_EQ(row, whole[walked++]) << folder << " " << q;
        }
        before = page.back().internal_date;
      }
      EXPECT_EQ(walked, whole.size()) << folder << " " << q;
      // Cursors on a date that representatives share, and just past it.
      for (size_t i = 1; i < whole.size(); ++i) {
        if (whole[i].internal_date != whole[i - 1].internal_date) continue;
        ASSERT_TRUE(same_page(folder, q, 3, whole[i].internal_date));
        ASSERT_TRUE(same_page(folder, q, 1, whole[i].internal_date + 1));
        break;
      }
    }
  }
}

// Search texts of three characters or more go through the substring index
// first; the rows must be LIKE's own: ASCII letters folded, the Lithuanian
// letters matched only in the case written, "%" and "_" as wildcards. The
// index is filled a few rows at a time: the rows must be the same at every
// point of its filling and after every kind of write, whether the rows
// written are already in the index or not yet.
TEST_F(ListReferenceTest, SubstringTextsGiveTheReferencePagesAtEveryStateOfTheIndex) {
  // Every folder and page once the index holds every row; at the other
  // states (whose candidate rows are the same for every page) a few
  // folders, each whole and its first page.
  auto check_texts = [&](const std::string& state, bool every_folder = false) {
    std::vector<const char*> folders = {"all", "unread", "drafts"};
    if (every_folder) folders = {"all", "inbox", "unread", "trash", "sent", "drafts", "snoozed", "label:Label_1", "cat:reply"};
    const char* texts[] = {"ąžuol", "ĄŽUOL", "Ąžuol", "čęėįšųūž", "ČĘĖĮŠŲŪŽ", "ėįš", "ĖĮŠ", "lius ž", "BETA", "eta",
                           "ema be", "a_b", "_b 1", "100%", "ž%s", "Tema%delta", "ištrauka", "IŠTRAUKA", "ŽĄSIS",
                           "žąsis", "niekur", "\"x\"", "tekstas", "%%%", "ab", "naujas", "pakeistas",
                           // one or two characters: at the start, inside and at the end of a text
                           "ž", "Ž", "žą", "ŽĄ", "ūž", "s", "as", "AS", "T", "te", "9", "99", "%", "_", "a%", "xq"};
    for (const char* folder : folders) {
      for (const char* q : texts) {
        SCOPED_TRACE(state);
        ASSERT_TRUE(same_page(folder, q, -1, std::nullopt));
        std::optional<int64_t> before;
        for (int pages = 0; pages < (every_folder ? 40 : 1); ++pages) {
          std::vector<db::ListItem> page;
          ASSERT_TRUE(same_page(folder, q, 25, before, &page));
          if (page.empty()) break;
          before = page.back().internal_date;
        }
      }
    }
    EXPECT_TRUE(dbtest::index_matches_rows(path_, "msg_sub")) << state;
    EXPECT_TRUE(dbtest::index_matches_rows(path_, "msg_tail")) << state;
  };
  auto steps = [&](int n, int rows) {
    for (int i = 0; i < n; ++i) ASSERT_TRUE(db_->index_substrings(rows).ok());
  };
  int written = 0;
  // New rows, rows changed with and without new texts, deleted rows and a
  // draft; the last row deleted and its rowid given to a new one.
  auto writes = [&] {
    ++written;
    auto fresh = msg(util::fmt("n{}a", written), "t3", 700 + written, "INBOX,UNREAD", "Naujas ąžuolas BETA");
    fresh.body_text = "tekstas Žąsis";
    auto draft = msg(util::fmt("n{}d", written), "t4", 705, "DRAFT", "Juodraštis ĄŽUOLAS");
    ASSERT_TRUE(db_->write_batch([&](db::Batch& b) -> Status {
      TB_TRY(b.upsert(fresh));
      TB_TRY(b.upsert(draft));
      return ok();
    }).ok());
    for (const char* id : {"m5", "m1200", "m2300"}) {
      auto m = db_->get(id);
      ASSERT_TRUE(m.ok() && *m) << id;
      auto changed = **m;
      changed.subject = util::fmt("pakeistas {} delta", written);
      changed.body_text = "ąžuolas čęėįšųūž";
      put(changed);
      auto same_text = changed;
      same_text.labels = "INBOX,STARRED";
      put(same_text);
    }
    ASSERT_TRUE(db_->delete_message(util::fmt("m{}", 10 + written)).ok());
    ASSERT_TRUE(db_->delete_message(util::fmt("m{}", 1210 + written)).ok());
    ASSERT_TRUE(db_->delete_message(util::fmt("m{}", 2310 + written)).ok());
    const std::string last = one("SELECT id FROM messages ORDER BY rowid DESC LIMIT 1");
    const std::string last_rowid = one("SELECT max(rowid) FROM messages");
    ASSERT_TRUE(db_->delete_message(last).ok());
    put(msg(util::fmt("n{}r", written), "t5", 710, "INBOX", "Tema ąžuolas vietoje paskutinio"));
    EXPECT_EQ(one(util::fmt("SELECT rowid FROM messages WHERE id = 'n{}r'", written)), last_rowid);
  };

  check_texts("nothing indexed");
  EXPECT_EQ(one("SELECT below FROM msg_sub_cursor"), "0");
  steps(5, 300);
  check_texts("1,500 rows indexed");
  writes();
  check_texts("written to while half indexed");
  ASSERT_TRUE(dbtest::index_every_substring(*db_));
  EXPECT_EQ(one("SELECT below > (SELECT max(rowid) FROM messages) FROM msg_sub_cursor"), "1");
  check_texts("every row indexed", true);
  writes();
  check_texts("written to once every row was indexed");
  ASSERT_TRUE(dbtest::index_every_substring(*db_, 7));
  check_texts("the new rows indexed as well");
  EXPECT_NE(one("SELECT count(*) FROM msg_sub WHERE msg_sub MATCH '\"ąžu\"'"), "0");
  EXPECT_NE(one("SELECT count(*) FROM msg_tail WHERE msg_tail MATCH '\"ūž\x01\"'"), "0");
}

// A file of the kind builds without the substring index wrote (user_version
// 1, no index), and one whose index an older build left behind its rows,
// open at once with an empty index; the list answers as before it, and the
// steps fill it to what a rebuild gives. A file whose index held every row
// (version 2) keeps it, the cursor past its last row.
TEST_F(ListReferenceTest, OlderFilesOpenWithoutBuildingTheSubstringIndex) {
  ASSERT_TRUE(dbtest::index_every_substring(*db_));
  auto reopen = [&] {
    db_.reset();
    auto again = db::Db::open(path_);
    ASSERT_TRUE(again.ok()) << again.error();
    db_ = *again;
    EXPECT_EQ(one("PRAGMA user_version"), "7");
  };
  const char* older[] = {
      "DROP TRIGGER msg_sub_ad; DROP TABLE msg_sub; DROP TABLE msg_sub_cursor; PRAGMA user_version = 1;",
      // written by a build that fed the index without its cursor
      "PRAGMA user_version = 2; DROP TRIGGER msg_sub_ad;"
      "UPDATE messages SET body_text = 'perrašytas tekstas', snippet = 'nauja ištrauka' WHERE thread_id = 't9';",
  };
  for (const char* sql : older) {
    dbtest::raw_exec(path_, sql);
    reopen();
    EXPECT_EQ(one("SELECT below FROM msg_sub_cursor"), "0") << sql;
    EXPECT_EQ(one("SELECT count(*) FROM msg_sub_docsize"), "0") << sql;
    EXPECT_TRUE(dbtest::index_matches_rows(path_, "msg_sub")) << sql;
    ASSERT_TRUE(same_page("all", "perrašytas", -1, std::nullopt));
    ASSERT_TRUE(same_page("all", "ąžuol", -1, std::nullopt));
    ASSERT_TRUE(db_->index_substrings(1000).ok());
    ASSERT_TRUE(same_page("all", "ąžuol", -1, std::nullopt));
    ASSERT_TRUE(dbtest::index_every_substring(*db_));
    EXPECT_TRUE(dbtest::index_matches_rows(path_, "msg_sub")) << sql;
    ASSERT_TRUE(same_page("all", "ąžuol", -1, std::nullopt));
  }
  EXPECT_NE(db_->list("all", "nauja ištrauka", 10, std::nullopt)->size(), 0u);

  // Version 2: every row indexed by the writes, no cursor yet.
  dbtest::raw_exec(path_,
                   "DROP TRIGGER msg_sub_ad; DROP TABLE msg_sub_cursor; PRAGMA user_version = 2;"
                   "CREATE TRIGGER msg_sub_ad AFTER DELETE ON messages BEGIN INSERT INTO msg_sub(msg_sub, rowid, "
                   "subject, from_addr, to_addr, snippet, body_text) VALUES ('delete', old.rowid, old.subject, "
                   "old.from_addr, old.to_addr, old.snippet, old.body_text); END;");
  reopen();
  EXPECT_EQ(one("SELECT below = (SELECT max(rowid) FROM messages) + 1 FROM msg_sub_cursor"), "1");
  EXPECT_TRUE(dbtest::index_matches_rows(path_, "msg_sub"));
  EXPECT_NE(one("SELECT count(*) FROM msg_sub_docsize"), "0");
  ASSERT_TRUE(same_page("all", "ąžuol", -1, std::nullopt));
  ASSERT_TRUE(db_->delete_message("m3").ok());
  EXPECT_TRUE(dbtest::index_matches_rows(path_, "msg_sub"));
}

// The tail index came after the substring index: a file of version 3 keeps
// its substring index and fills the tail index from its first row, the
// rows between the two cursors first, then both on. A file of version 3
// that has the tail index was written by a build that did not feed it, and
// it starts again. The short texts answer as LIKE does at every point.
TEST_F(ListReferenceTest, AFileFromBeforeTheTailIndexKeepsItsSubstringIndex) {
  ASSERT_TRUE(db_->index_substrings(1000).ok());
  auto check = [&](const std::string& state) {
    SCOPED_TRACE(state);
    for (const char* q : {"ž", "ūž", "as", "9", "ąžuol"}) ASSERT_TRUE(same_page("all", q, -1, std::nullopt));
    EXPECT_TRUE(dbtest::index_matches_rows(path_, "msg_sub"));
    EXPECT_TRUE(dbtest::index_matches_rows(path_, "msg_tail"));
  };
  const char* older[] = {
      "DROP TRIGGER msg_tail_ad; DROP TABLE msg_tail; DROP TABLE msg_tail_cursor; DROP VIEW msg_tail_text;"
      "PRAGMA user_version = 3;",
      "PRAGMA user_version = 3; DROP TRIGGER msg_tail_ad; DELETE FROM messages WHERE thread_id = 't9';",
  };
  for (const char* sql : older) {
    SCOPED_TRACE(sql);
    const std::string sub_below = one("SELECT below FROM msg_sub_cursor");
    dbtest::raw_exec(path_, sql);
    db_.reset();
    auto again = db::Db::open(path_);
    ASSERT_TRUE(again.ok()) << again.error();
    db_ = *again;
    EXPECT_EQ(one("SELECT below FROM msg_sub_cursor"), sub_below);
    EXPECT_EQ(one("SELECT below FROM msg_tail_cursor"), "0");
    check("tail index empty");
    ASSERT_TRUE(db_->index_substrings(400).ok());
    EXPECT_EQ(one("SELECT below FROM msg_sub_cursor"), sub_below);
    EXPECT_EQ(one("SELECT below > 0 AND below < " + sub_below + " FROM msg_tail_cursor"), "1");
    check("tail index behind");
    put(msg("late", "t1", 9000, "INBOX", "Vėlus laiškas apie ūž"));
    ASSERT_TRUE(db_->delete_message("m20").ok());
    for (int i = 0; i < 20 && one("SELECT below FROM msg_tail_cursor") != sub_below; ++i)
      ASSERT_TRUE(db_->index_substrings(300).ok());
    EXPECT_EQ(one("SELECT below FROM msg_tail_cursor"), sub_below);
    EXPECT_EQ(one("SELECT below FROM msg_sub_cursor"), sub_below);
    check("tail index caught up");
    ASSERT_TRUE(dbtest::index_every_substring(*db_));
    EXPECT_EQ(one("SELECT below = (SELECT max(rowid) FROM messages) + 1 FROM msg_tail_cursor"), "1");
    check("both indexes full");
    ASSERT_TRUE(db_->delete_message("late").ok());
  }
}

// The counts as the plain statements give them, read without any index of
// the messages (NOT INDEXED) and without the counts' own tables.
std::map<std::string, int64_t> reference_counts(const std::string& path) {
  auto count = [&](const std::string& where) {
    auto rows = dbtest::raw_query(path, "SELECT COUNT(DISTINCT thread_id) FROM messages NOT INDEXED WHERE " + where);
    return std::stoll(rows.at(0).at(0));
  };
  std::map<std::string, int64_t> want;
  want["inbox"] = want["unread"] =
      count("is_unread = 1 AND instr(',' || labels || ',', ',INBOX,') > 0 AND snooze_until = 0");
  want["starred"] = count("is_unread = 1 AND instr(',' || labels || ',', ',STARRED,') > 0");
  want["drafts"] = count("instr(',' || labels || ',', ',DRAFT,') > 0 AND instr(',' || labels || ',', ',TRASH,') = 0");
  want["snoozed"] = count("snooze_until > 0");
  want["scheduled"] = std::stoll(
      dbtest::raw_query(path, "SELECT COUNT(*) FROM scheduled WHERE kind IN ('send', 'sending', 'accepted', 'failed')")
          .at(0)
          .at(0));
  for (const auto& r : dbtest::raw_query(
           path, "SELECT tp.project_id, COUNT(DISTINCT m.thread_id) FROM thread_project tp JOIN messages m "
                 "NOT INDEXED ON m.thread_id = tp.thread_id WHERE m.is_unread = 1 AND tp.project_id > 0 AND "
                 "instr(',' || m.labels || ',', ',TRASH,') = 0 GROUP BY tp.project_id"))
    want["project:" + r[0]] = std::stoll(r[1]);
  std::set<std::pair<std::string, std::string>> seen;
  for (const auto& r : dbtest::raw_query(
           path, "SELECT labels, thread_id FROM messages NOT INDEXED WHERE is_unread = 1 AND labels LIKE '%Label_%'"))
    for (const auto& l : db::split_labels(r[0]))
      if (l.rfind("Label_", 0) == 0 && seen.emplace(l, r[1]).second) want["label:" + l] += 1;
  return want;
}

// The same mailbox with a few unread messages added in user labels,
// snoozed and in trash.
TEST_F(ListReferenceTest, CountsGiveWhatTheUnindexedStatementsGive) {
  put(msg("u1", "tu1", 7, "INBOX,UNREAD,Label_7,Label_8"));
  put(msg("u2", "tu1", 8, "Label_7,UNREAD,TRASH"));
  put(msg("u3", "tu3", 9, "label_7,UNREAD,STARRED"));
  put(msg("u4", "tu4", 9, "INBOX,UNREAD,DRAFT"));
  ASSERT_TRUE(db_->set_snooze("tu4", 99).ok());
  ASSERT_TRUE(db_->set_thread_project("tu1", 2, true).ok());
  auto want = reference_counts(path_);
  EXPECT_GT(want["inbox"], 0);
  EXPECT_GT(want["label:Label_7"], 0);
  EXPECT_EQ(db_->folder_counts(), want);
}

// The counts are kept by the writes themselves: after every kind of write
// they still equal what the plain statements count.
TEST_F(ListReferenceTest, CountsFollowEveryKindOfWrite) {
  auto m1 = msg("w1", "tw1", 10, "INBOX,UNREAD,Label_5,Label_5");
  struct Step {
    const char* what;
    std::function<void()> write;
  } steps[] = {
      {"new unread message", [&] { put(m1); }},
      {"fetched again unchanged", [&] { put(m1); }},
      {"fetched again into another thread and label",
       [&] {
         auto m = m1;
         m.thread_id = "t3";
         m.labels = "INBOX,UNREAD,STARRED,Label_6";
         put(m);
       }},
      {"a batch of writes",
       [&] {
         ASSERT_TRUE(db_->write_batch([&](db::Batch& b) -> Status {
                          TB_TRY(b.upsert(msg("w2", "t3", 11, "DRAFT,UNREAD,Label_\\\"x,y")));
                          TB_TRY(b.upsert(msg("w3", "tw3", 11, "SPAM,UNREAD,Label_5")));
                          auto pending = msg("p:inbox:w4", "t4", 12, "INBOX,UNREAD,Label_1");
                          pending.message_id_header = "<w4@pvz.lt>";
                          return b.upsert(pending);
                        }).ok());
       }},
      {"set_labels", [&] { ASSERT_TRUE(db_->set_labels("w1", {"INBOX", "Label_5"}).ok()); }},
      {"message label edit", [&] { ASSERT_TRUE(db_->modify_message_labels("w3", {"TRASH"}, {"SPAM"}).ok()); }},
      {"thread label edit", [&] { ASSERT_TRUE(db_->modify_thread_labels("t3", {"UNREAD"}, {"INBOX"}).ok()); }},
      {"thread to a project", [&] { ASSERT_TRUE(db_->set_thread_project("t3", 4, false).ok()); }},
      {"thread to another project", [&] { ASSERT_TRUE(db_->set_thread_project("t3", 5, true).ok()); }},
      {"snooze", [&] { ASSERT_TRUE(db_->set_snooze("t3", 500).ok()); }},
      {"unsnooze", [&] { ASSERT_TRUE(db_->set_snooze("t3", std::nullopt).ok()); }},
      {"pending message adopted", [&] { ASSERT_TRUE(db_->adopt_pending("<w4@pvz.lt>", "i:inbox:1:9")); }},
      {"rename", [&] { ASSERT_TRUE(db_->rename("w1", "i:inbox:1:1", "INBOX,UNREAD,TRASH").ok()); }},
      {"projects saved and reassigned", [&] { ASSERT_TRUE(db_->save_projects({}, true).ok()); }},
      {"delete", [&] { ASSERT_TRUE(db_->delete_message("w2").ok()); }},
      {"delete by prefix", [&] { ASSERT_TRUE(db_->delete_prefix("m1").ok()); }},
      {"scheduled send", [&] { ASSERT_TRUE(db_->add_scheduled("send", 1, "{}", "").ok()); }},
      {"written by another connection",
       [&] { dbtest::raw_exec(path_, "UPDATE messages SET is_unread = 1, labels = labels || ',UNREAD' WHERE thread_id IN ('t5', 't6')"); }},
      {"cache cleared", [&] { ASSERT_TRUE(db_->clear_messages().ok()); }},
  };
  for (auto& s : steps) {
    s.write();
    ASSERT_EQ(db_->folder_counts(), reference_counts(path_)) << "after: " << s.what;
  }
}

// A store made before the counts had tables of their own (and before the
// file had a version) gets them on open, counted from the messages it holds.
TEST_F(ListReferenceTest, CountsOfAnOlderStoreAreBuiltOnOpen) {
  dbtest::raw_exec(path_,
                   "DROP TRIGGER msg_counts_ai; DROP TRIGGER msg_counts_ad; DROP TRIGGER msg_counts_au_old;"
                   "DROP TRIGGER msg_counts_au_new;"
                   "DROP TRIGGER counts_tp_ai; DROP TRIGGER counts_tp_ad; DROP TRIGGER counts_tp_au;"
                   "DROP TABLE thread_counts; DROP TABLE folder_totals; PRAGMA user_version = 0;"
                   "UPDATE messages SET labels = labels || ',Label_9', is_unread = 1 WHERE thread_id = 't7'");
  db_.reset();
  auto again = db::Db::open(path_);
  ASSERT_TRUE(again.ok()) << again.error();
  db_ = *again;
  auto want = reference_counts(path_);
  EXPECT_GT(want["label:Label_9"], 0);
  EXPECT_EQ(db_->folder_counts(), want);
  put(msg("n1", "t7", 3, "INBOX,UNREAD"));
  EXPECT_EQ(db_->folder_counts(), reference_counts(path_));
}

}  // namespace
