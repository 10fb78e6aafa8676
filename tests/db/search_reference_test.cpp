// The full-text search checked against the plain ranked statement, which
// ranks every hit in the index's own sort, over a mailbox made for ties:
// many messages share their text, so that equal ranks fall across the
// limit; some are in trash, spam or drafts, some were changed or deleted
// after they were indexed.
#include <gtest/gtest.h>

#include <optional>
#include <random>

#include "db/batch.h"
#include "db/rank.h"
#include "db/store_fixture.h"
#include "util/fmt.h"

namespace {

using dbtest::msg;

constexpr const char* kPlainSearch =
    "SELECT m.id, m.thread_id, m.from_addr, m.to_addr, m.subject, m.internal_date, m.body_text "
    "FROM msg_fts CROSS JOIN messages m ON m.rowid = msg_fts.rowid WHERE msg_fts MATCH ?1 AND "
    "msg_fts.rank MATCH 'bm25(4.0, 2.0, 1.0, 1.0)' AND "
    "instr(',' || m.labels || ',', ',TRASH,') = 0 AND instr(',' || m.labels || ',', ',SPAM,') = 0 AND "
    "instr(',' || m.labels || ',', ',DRAFT,') = 0 ORDER BY msg_fts.rank LIMIT ?2";

class SearchReferenceTest : public dbtest::ReferenceStoreTest {
 protected:

  // About 900 messages drawn from a few subjects and bodies.
  void fill() override {
    std::mt19937 g(77);
    auto pick = [&](int n) { return static_cast<int>(g() % static_cast<unsigned>(n)); };
    const char* words[] = {"ir", "ir", "ir", "sąskaita", "projektas", "projekto", "programa", "Žąsis", "ąžuolas"};
    const char* labels[] = {"INBOX", "INBOX", "SENT", "", "TRASH", "SPAM", "DRAFT", "INBOX,UNREAD"};
    std::vector<std::string> subjects, bodies;
    for (int i = 0; i < 6; ++i) subjects.push_back(util::fmt("{} {}", words[pick(9)], words[pick(9)]));
    for (int i = 0; i < 12; ++i) {
      std::string b;
      for (int k = 0, n = 1 + pick(12); k < n; ++k) b += std::string(words[pick(9)]) + " tekstas ";
      bodies.push_back(b);
    }
    ASSERT_TRUE(db_->write_batch([&](db::Batch& batch) -> Status {
                     for (int i = 0; i < 900; ++i) {
                       auto m = msg(util::fmt("m{}", i), util::fmt("t{}", i / 3), i, labels[pick(8)],
                                    subjects[static_cast<size_t>(pick(6))]);
                       m.body_text = bodies[static_cast<size_t>(pick(12))];
                       // Thirty-six words of one beginning, more than a prefix
                       // is replaced by.
                       if (i % 25 == 0) m.body_text += util::fmt(" žodis{}", i / 25);
                       if (pick(10) == 0) m.from_addr = "Projektas <projektas@pvz.lt>";
                       TB_TRY(batch.upsert(m));
                     }
                     return ok();
                   }).ok());
    for (int i = 0; i < 900; i += 7) ASSERT_TRUE(db_->delete_message(util::fmt("m{}", i)).ok());
    for (int i = 3; i < 900; i += 11) {
      auto m = msg(util::fmt("m{}", i), util::fmt("t{}", i / 3), i, "INBOX", "ir ir ir");
      put(m);
    }
    for (int i = 5; i < 900; i += 13) ASSERT_TRUE(db_->set_labels(util::fmt("m{}", i), {"TRASH"}).ok());
  }

  std::vector<db::Hit> reference(const std::string& match, int64_t limit) {
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(ref_, kPlainSearch, -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(ref_);
    sqlite3_bind_text(st, 1, match.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(st, 2, limit);
    std::vector<db::Hit> out;
    while (sqlite3_step(st) == SQLITE_ROW) {
      auto h = db::Db::hit_row(st);
      EXPECT_TRUE(h.ok());
      if (h.ok()) out.push_back(*h);
    }
    sqlite3_finalize(st);
    return out;
  }
};

TEST_F(SearchReferenceTest, EveryQueryAndLimitGivesThePlainRankedHits) {
  using W = std::vector<std::string>;
  const W queries[] = {{"ir"},
                       {"sąskaita"},
                       {"sąskaita", "projektas"},
                       {"pro*"},
                       {"ZASIS"},
                       {"ąžuolas", "ir"},
                       {"projektas@pvz.lt"},
                       {"tekstas"},
                       {"niekur"},
                       {"projekt*", "ir*"},
                       // a term held only by the sender, one only by the body, one by no row
                       {"projektas@pvz.lt", "tekstas", "niekur"},
                       // prefixes of many words each, beside a plain term
                       {"pro*", "ža*", "sąskaita"},
                       // a prefix of no word, one written with diacritics and
                       // capitals, one of several tokens, one of more words than
                       // are replaced and one of fewer
                       {"niek*"},
                       {"ĄŽUO*", "ir"},
                       {"pvz.l*"},
                       {"projektas@pvz*"},
                       {"zodis*"},
                       {"žodis1*", "tekst*"},
                       {"zodis17*"}};
  const int64_t limits[] = {1, 2, 3, 7, 20, 100, 1000, 5000, -1};
  for (const auto& words : queries) {
    std::string match;
    for (const auto& w : words) match += (match.empty() ? "" : " OR ") + *db::search_term(w);
    for (int64_t limit : limits) {
      auto got = db_->search_text(words, limit);
      ASSERT_TRUE(got.ok()) << got.error();
      auto want = reference(match, limit);
      ASSERT_EQ(got->size(), want.size()) << match << ", limit " << limit;
      for (size_t i = 0; i < want.size(); ++i)
        ASSERT_EQ((*got)[i].id, want[i].id) << match << ", limit " << limit << ", hit " << i;
      EXPECT_EQ(*got, want) << match << ", limit " << limit;
    }
  }
}

// Ties are what the skipping could get wrong: every hit of a query that
// ranks many messages equally, checked at each limit inside the tie.
TEST_F(SearchReferenceTest, EqualRanksAcrossTheLimitComeAsThePlainSortGivesThem) {
  using W = std::vector<std::string>;
  for (const W& words : {W{"ir"}, W{"pro*"}, W{"sąskaita", "projektas"}, W{"ąžuolas", "ir"}}) {
    std::string match;
    for (const auto& w : words) match += (match.empty() ? "" : " OR ") + *db::search_term(w);
    const std::string word = match;
    auto all = reference(match, -1);
    size_t tie = 0;
    for (size_t i = 1; i < all.size() && !tie; ++i)
      if (all[i].subject == all[i - 1].subject && all[i].body_text == all[i - 1].body_text &&
          all[i].from_addr == all[i - 1].from_addr)
        tie = i;
    ASSERT_GT(tie, 0u) << "the fixture has no tie for " << word;
    for (int64_t limit = static_cast<int64_t>(tie) - 1; limit <= static_cast<int64_t>(tie) + 3; ++limit) {
      auto got = db_->search_text(words, limit);
      ASSERT_TRUE(got.ok()) << got.error();
      EXPECT_EQ(*got, reference(match, limit)) << word << ", limit " << limit;
    }
  }
}

// tb_rank_cut against bm25 on every row, compared exactly: words held by
// one row fewer than half the rows, by half and by one more (where counting
// may stop), long bodies whose positions take two and three bytes, the word
// in several columns, a phrase of several words and prefixes. Unbounded it
// gives bm25's value; bounded by any row's rank it skips only rows that
// rank after it.
TEST(RankCut, GivesBm25sValueAndSkipsOnlyRowsRankedAfterTheBound) {
  testing_support::TempDir dir;
  auto path = (dir / "r.sqlite3").string();
  auto store = *db::Db::open(path);
  std::mt19937 g(5);
  for (int i = 0; i < 13; ++i) {
    auto m = msg(util::fmt("r{}", i), util::fmt("t{}", i), i, "INBOX", i % 3 ? "Laiškas" : "Pusė ir daugiau");
    if (i % 4 == 0) m.from_addr = "Pusė <puse@pvz.lt>";
    m.body_text.clear();
    for (int k = 0, n = 20 + static_cast<int>(g() % 20000); k < n; ++k) m.body_text += g() % 50 ? "žodis " : "ir ";
    if (i < 6) m.body_text += " mažiau";   // 6 of 13 rows
    if (i < 7) m.body_text += " pusė";     // 7 of 13, with the subjects above
    if (i < 8) m.body_text += " daugiau";  // 8 of 13
    ASSERT_TRUE(store->upsert(m).ok());
  }
  sqlite3* c = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &c), SQLITE_OK);
  ASSERT_TRUE(db::register_rank_cut(c).ok());
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(c,
                               "SELECT rowid, bm25(msg_fts, 4.0, 2.0, 1.0, 1.0), "
                               "tb_rank_cut(msg_fts, ?2, 4.0, 2.0, 1.0, 1.0) FROM msg_fts WHERE msg_fts MATCH ?1",
                               -1, &st, nullptr),
            SQLITE_OK)
      << sqlite3_errmsg(c);
  struct Row {
    int64_t rowid;
    double bm25;
    std::optional<double> cut;
  };
  auto run = [&](const char* match, std::optional<double> worst) {
    db::RankCut cut;
    cut.full = worst.has_value();
    cut.worst = worst.value_or(0);
    sqlite3_reset(st);
    sqlite3_bind_text(st, 1, match, -1, SQLITE_TRANSIENT);
    sqlite3_bind_pointer(st, 2, &cut, db::kRankCutType, nullptr);
    std::vector<Row> out;
    while (sqlite3_step(st) == SQLITE_ROW) {
      Row r{sqlite3_column_int64(st, 0), sqlite3_column_double(st, 1), std::nullopt};
      if (sqlite3_column_type(st, 2) != SQLITE_NULL) r.cut = sqlite3_column_double(st, 2);
      out.push_back(r);
    }
    return out;
  };
  for (const char* match : {"\"mažiau\"", "\"pusė\"", "\"daugiau\"", "\"ir\"", "\"mažiau\" OR \"daugiau\"",
                            "\"puse\" OR \"ir\" OR \"zodis\"", "\"puse@pvz.lt\"", "\"pus\"*", "\"dau\"* OR \"maž\"*"}) {
    auto all = run(match, std::nullopt);
    ASSERT_FALSE(all.empty()) << match;
    for (const auto& r : all) EXPECT_EQ(r.cut, std::optional<double>(r.bm25)) << match << ", row " << r.rowid;
    for (const auto& bound : all) {
      for (const auto& r : run(match, bound.bm25)) {
        if (r.cut) { EXPECT_EQ(*r.cut, r.bm25) << match << ", row " << r.rowid; }
        else { EXPECT_GT(r.bm25, bound.bm25) << match << ", row " << r.rowid << " skipped"; }
      }
    }
  }

  // A query of several phrases recorded as it is read and ranked after it:
  // each row's rank from its stored length is bm25's, and the bound drops
  // only rows ranked after it. Words held by one column only (the subject's
  // "laiskas", the sender's "jonas") beside ones held by several.
  sqlite3_stmt* size = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(c, "SELECT sz FROM msg_fts_docsize WHERE id = ?1", -1, &size, nullptr), SQLITE_OK);
  for (const char* match : {"\"mažiau\" OR \"daugiau\"", "\"laiskas\" OR \"jonas\"", "\"puse\" OR \"ir\" OR \"zodis\"",
                            "\"dau\"* OR \"maž\"* OR \"puse@pvz.lt\"", "\"laiskas\" OR \"niekur\""}) {
    db::RankCut cut;
    cut.deferred = true;
    sqlite3_reset(st);
    sqlite3_bind_text(st, 1, match, -1, SQLITE_TRANSIENT);
    sqlite3_bind_pointer(st, 2, &cut, db::kRankCutType, nullptr);
    std::vector<Row> all;
    while (sqlite3_step(st) == SQLITE_ROW) {
      EXPECT_EQ(sqlite3_column_type(st, 2), SQLITE_NULL) << match;
      all.push_back({sqlite3_column_int64(st, 0), sqlite3_column_double(st, 1), std::nullopt});
    }
    ASSERT_FALSE(all.empty()) << match;
    ASSERT_EQ(cut.seen_rowid.size(), all.size()) << match;
    db::finish_deferred(cut);
    for (size_t i = 0; i < all.size(); ++i) {
      ASSERT_EQ(cut.seen_rowid[i], all[i].rowid) << match;
      sqlite3_reset(size);
      sqlite3_bind_int64(size, 1, all[i].rowid);
      ASSERT_EQ(sqlite3_step(size), SQLITE_ROW);
      auto length = db::stored_length(static_cast<const unsigned char*>(sqlite3_column_blob(size, 0)),
                                      sqlite3_column_bytes(size, 0), 4);
      ASSERT_TRUE(length.has_value()) << match;
      EXPECT_EQ(db::seen_rank(cut, i, *length), all[i].bm25) << match << ", row " << all[i].rowid;
      for (const auto& bound : all)
        if (db::seen_ranks_after(cut, i, bound.bm25)) {
          EXPECT_GT(all[i].bm25, bound.bm25) << match << ", row " << all[i].rowid << " dropped";
        }
    }
  }
  sqlite3_finalize(size);
  sqlite3_finalize(st);
  sqlite3_close(c);
}

// The stored length is read only from a record of one varint per column.
TEST(RankCut, StoredLengthReadsOnlyWellFormedRecords) {
  struct Case {
    std::vector<unsigned char> blob;
    size_t columns;
    std::optional<int> length;
  } cases[] = {
      {{3, 0, 5, 0x81, 0x01}, 4, 3 + 0 + 5 + 129},  // the last of two bytes
      {{3, 0, 5}, 4, std::nullopt},           // a column missing
      {{3, 0, 5, 1, 9}, 4, std::nullopt},     // a byte left over
      {{3, 0, 5, 0x81}, 4, std::nullopt},     // a varint cut short
      {{0xff, 0xff, 0xff, 0xff, 0x7f}, 1, std::nullopt},  // past a 32-bit count
      {{}, 0, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(db::stored_length(c.blob.data(), static_cast<int>(c.blob.size()), c.columns), c.length)
        << c.blob.size() << " bytes, " << c.columns << " columns";
}

}  // namespace
