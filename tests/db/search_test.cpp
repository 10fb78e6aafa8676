/*
 * Checks the step from typed words to ranked mail hits, then lookups over the same stored mail:
 * contacts, project mail and samples for an assistant. search_term turns a word into a quoted term
 * or drops it; search_text takes the terms as alternatives and returns ordinary mail, best rank
 * first. SearchTest starts from six messages, while the last three tests open stores of their own.
 * Two tests run plain SQL over the store's database file and require the same rows in the same
 * order.
 */
#include <gtest/gtest.h>

#include "db/store_fixture.h"
#include "util/fmt.h"

namespace {

using dbtest::msg;
using dbtest::raw_exec;
using V = std::vector<std::string>;

// Punctuation at the ends goes, except an at sign in front. Double quotes and inner stars are
// dropped, so a word cannot close its own quotes, and a star at the end moves outside them to make
// a prefix. Two characters must remain: "ą*" leaves one letter, though two bytes in UTF-8, and
// gives no term.
TEST(SearchTerm, WordsBecomeQuotedTerms) {
  struct Case {
    std::string word;
    std::optional<std::string> term;
  } cases[] = {
      {"sąskaita", "\"sąskaita\""},
      {"ŽĄSIS", "\"ŽĄSIS\""},
      {"--e-mail.", "\"e-mail\""},
      {".jonas@pvz.lt.", "\"jonas@pvz.lt\""},
      {"@jonas", "\"@jonas\""},
      {"sąsk*", "\"sąsk\"*"},
      {"  proj*  ", "\"proj\"*"},
      {"pro*jektas", "\"projektas\""},
      {"\"citata\"", "\"citata\""},
      {"a\"OR\"b", "\"aORb\""},
      {"2024", "\"2024\""},
      {"x", std::nullopt},
      {"7", std::nullopt},
      {"*", std::nullopt},
      {"ą*", std::nullopt},
      {"?!…", std::nullopt},
      {"-.-", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(db::search_term(c.word), c.term) << c.word;
}

class SearchTest : public dbtest::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    // Five of the six hold the word žąsis, but c, d and e are in trash, drafts and spam, so a
    // search for it can give only a, which has it in the subject, and b, which has it in the body.
    auto a = msg("a", "t1", 100, "INBOX", "Žąsis ir antis");
    a.body_text = "Ūkininkas augina paukščius.";
    auto b = msg("b", "t2", 200, "INBOX", "Ataskaita");
    b.body_text = "Žąsis minima tik tekste.";
    auto c = msg("c", "t3", 300, "TRASH", "Žąsis šiukšlėse");
    auto d = msg("d", "t4", 400, "DRAFT", "Žąsis juodraštyje");
    auto e = msg("e", "t5", 500, "SPAM", "Žąsis šlamšte");
    auto f = msg("f", "t6", 600, "INBOX", "Re: e-mail adresas");
    f.from_addr = "Ona <ona@pavyzdys.lt>";
    for (const auto& m : {a, b, c, d, e, f}) put(m);
  }

  // Gives the ids in ranked order. A failed search is recorded as a test failure and then read as
  // an empty list, so the caller goes on.
  V search(const V& words, int64_t limit = 20) {
    auto r = db_->search_text(words, limit);
    EXPECT_TRUE(r.ok()) << r.error();
    V ids;
    for (const auto& h : r.value_or({})) ids.push_back(h.id);
    return ids;
  }
};

TEST_F(SearchTest, MatchesWithoutCaseOrDiacriticsAndRanksTheSubjectFirst) {
  // b is newer, 200 against 100, yet a comes first, since a match in the subject outweighs one in
  // the body.
  EXPECT_EQ(search({"zasis"}), (V{"a", "b"}));
  EXPECT_EQ(search({"ŽĄSIS"}), (V{"a", "b"}));
  EXPECT_EQ(search({"ukininkas"}), V{"a"});
  EXPECT_EQ(search({"zasis"}, 1), V{"a"});
  EXPECT_EQ(search({"atask*"}), V{"b"});
  EXPECT_EQ(search({"atask"}), V{});
  EXPECT_EQ(search({"e-mail"}), V{"f"});
  EXPECT_EQ(search({"ona@pavyzdys.lt"}), V{"f"});
  // Words are alternatives.
  auto both = search({"ataskaita", "antis"});
  std::sort(both.begin(), both.end());
  EXPECT_EQ(both, (V{"a", "b"}));
}

TEST_F(SearchTest, HitCarriesTheWholeBody) {
  auto r = db_->search_text({"ukininkas"}, 5);
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r->size(), 1u);
  EXPECT_EQ((*r)[0], (db::Hit{"a", "t1", "Jonas <jonas@pvz.lt>", "as@pvz.lt", "Žąsis ir antis", 100,
                             "Ūkininkas augina paukščius."}));
}

// Each text means something in the FTS5 query language: an operator, a function, a closing
// bracket, a column filter. Unquoted, some would be syntax errors. Only success is checked, not
// the hits.
TEST_F(SearchTest, QueryTextCannotEscapeItsQuotes) {
  for (const V& words : {V{"\"zasis\" OR \"antis"}, V{"NEAR(zasis"}, V{"zasis)"}, V{"body_text:zasis"}}) {
    auto r = db_->search_text(words, 10);
    EXPECT_TRUE(r.ok()) << words[0] << ": " << r.error();
  }
}

TEST_F(SearchTest, NoUsableWordRunsNoQuery) {
  // With the index gone a query on it must fail, so an empty success shows that none was run. The
  // second search, with a usable word, confirms that the table is really missing.
  raw_exec(path_, "DROP TABLE msg_fts;");
  db_->message_count();  // lets the connection see the changed schema
  auto empty = db_->search_text({"a", "?", "-", "*"}, 10);
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->empty());
  auto broken = db_->search_text({"zasis"}, 10);
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error(), "DB klaida: no such table: msg_fts");
}

TEST_F(SearchTest, HitsByIdsAndProjectHitsSkipNonOrdinaryMail) {
  auto hits = db_->hits_by_ids({"f", "c", "nera", "a", "d", "e"});
  V ids;
  for (const auto& h : hits) ids.push_back(h.id);
  EXPECT_EQ(ids, (V{"f", "a"}));

  put(msg("a2", "t1", 150, "INBOX"));
  ASSERT_TRUE(db_->set_thread_project("t1", 3, false).ok());
  // c in t3 is the project's newest mail, at 300, but it is in trash. The rest come newest first,
  // a2 at 150 before a at 100.
  ASSERT_TRUE(db_->set_thread_project("t3", 3, false).ok());
  auto ph = db_->project_hits(3, 10);
  ASSERT_TRUE(ph.ok());
  ids.clear();
  for (const auto& h : *ph) ids.push_back(h.id);
  EXPECT_EQ(ids, (V{"a2", "a"}));
  EXPECT_EQ(db_->project_hits(3, 1)->size(), 1u);
}

TEST_F(SearchTest, HaveWrittenTo) {
  auto s = msg("s1", "t9", 10, "SENT");
  s.to_addr = "Petras <Petras.Petraitis@Imone.lt>";
  // These addresses test folding. The address asked about is lowered with its Lithuanian letters,
  // so KĄ becomes ką and is found. Stored text is lowered in ASCII only, so JŪRA becomes jŪra and
  // does not equal jūra.
  s.cc = "ką@pvz.lt, a_b@pvz.lt, JŪRA@pvz.lt";
  put(s);
  auto r = msg("r1", "t9", 11, "INBOX");
  r.to_addr = "gavejas@pvz.lt";
  put(r);
  struct Case {
    std::string address;
    bool known;
  } cases[] = {
      {"petras.petraitis@imone.lt", true},
      {"  PETRAS.PETRAITIS@IMONE.LT ", true},
      {"ką@pvz.lt", true},
      {"KĄ@pvz.lt", true},
      {"jūra@pvz.lt", false},  // the store folds ASCII letters only
      {"a_b@pvz.lt", true},
      {"axb@pvz.lt", false},  // "_" is no wildcard
      {"%@%", false},        // nor is "%"
      {"_@pvz.lt", false},
      {"gavejas@pvz.lt", false},  // only sent mail counts
      {"petras", false},          // no at sign
      // Whole addresses only, never a part of a longer one.
      {"traitis@imone.lt", false},
      {"petras.petraitis@imone.l", false},
      {"b@pvz.lt", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(db_->have_written_to(c.address), c.known) << c.address;
}

TEST_F(SearchTest, AddressRowsLeaveOutSpam) {
  auto s = msg("s1", "t9", 700, "SENT");
  s.cc = "kopija@pvz.lt";
  put(s);
  auto rows = db_->address_rows(3);
  ASSERT_TRUE(rows.ok());
  ASSERT_EQ(rows->size(), 3u);
  EXPECT_EQ((*rows)[0], (db::AddressRow{"Jonas <jonas@pvz.lt>", "as@pvz.lt", "kopija@pvz.lt", true, 700}));
  EXPECT_EQ((*rows)[1].internal_date, 600);
  EXPECT_FALSE((*rows)[1].sent);
  EXPECT_EQ((*rows)[2].internal_date, 400);  // the draft stays, the spam (500) does not
}

// The rows come as the plain statement over the table gives them, equal
// dates the later stored first, since the contact list keeps the first name
// it meets and orders equal scores as first met.
TEST_F(SearchTest, AddressRowsAreThePlainStatements) {
  const char* labels[] = {"INBOX", "SENT", "SPAM", "INBOX,SPAM", "DRAFT", "TRASH", "CATEGORY_UPDATES"};
  for (int i = 0; i < 300; ++i) {
    // Dates take only 17 values, 1000 to 1048, so many messages share one. Twelve messages of the
    // newest date are left once spam is out, so even a limit of 1 has to break a tie.
    auto m = msg(util::fmt("a{}", i), util::fmt("t{}", (i * 7) % 23), 1000 + (i % 17) * 3, labels[i % 7]);
    m.from_addr = util::fmt("Asmuo {} <a{}@pvz.lt>", i % 11, i % 5);
    m.to_addr = util::fmt("b{}@pvz.lt, C <c{}@pvz.lt>", i % 3, i % 4);
    m.cc = i % 2 ? "" : util::fmt("d{}@pvz.lt", i);
    m.body_text = std::string(static_cast<size_t>(3000 + i), 'x');
    put(m);
  }
  sqlite3* c = nullptr;
  ASSERT_EQ(sqlite3_open(path_.c_str(), &c), SQLITE_OK);
  for (int limit : {1, 40, 150, 1000}) {
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(c,
                                 "SELECT from_addr, to_addr, cc, instr(',' || labels || ',', ',SENT,') > 0, "
                                 "internal_date FROM messages WHERE instr(',' || labels || ',', ',SPAM,') = 0 "
                                 "ORDER BY internal_date DESC, rowid DESC "
                                 "LIMIT ?1",
                                 -1, &st, nullptr),
              SQLITE_OK);
    sqlite3_bind_int(st, 1, limit);
    std::vector<db::AddressRow> want;
    while (sqlite3_step(st) == SQLITE_ROW) {
      auto text = [&](int i) { return std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, i))); };
      want.push_back({text(0), text(1), text(2), sqlite3_column_int(st, 3) != 0, sqlite3_column_int64(st, 4)});
    }
    // sqlite3_close refuses to close a connection that still has an open statement, so each one is
    // finalized within its round.
    sqlite3_finalize(st);
    auto got = db_->address_rows(limit);
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(*got, want) << limit;
  }
  sqlite3_close(c);
}

TEST(AssistantQueries, ActivityAndNewsletters) {
  testing_support::TempDir dir;
  auto path = (dir / "s.sqlite3").string();
  auto store = *db::Db::open(path);
  for (const auto& m : {msg("n1", "tn", 100, "INBOX"), msg("n2", "tn", 300, "INBOX"),
                        msg("x1", "tx", 200, "INBOX"), msg("x2", "tx", 400, "TRASH"),
                        msg("o1", "to", 50, "INBOX"), msg("o2", "to", 250, "INBOX"),
                        msg("w1", "tw", 500, "INBOX,TRASH")}) {
    ASSERT_TRUE(store->upsert(m).ok());
  }
  ASSERT_TRUE(store->set_category("tn", "newsletter").ok());
  ASSERT_TRUE(store->set_category("tw", "newsletter").ok());
  // tn is all newsletters; tx counts by its one ordinary message.
  EXPECT_EQ(*store->active_threads(150, 10), (V{"to", "tx"}));
  EXPECT_EQ(*store->active_threads(0, 1), V{"to"});
  // Threads are counted, not messages: tn has two but adds one, and tw is in trash. From 400 on,
  // even tn's newest, at 300, is too old.
  EXPECT_EQ(store->newsletter_count(0), 1);
  EXPECT_EQ(store->newsletter_count(400), 0);
  raw_exec(path, "ALTER TABLE messages RENAME TO x;");
  // newsletter_count gives 0 when its query fails, while active_threads passes the error on.
  EXPECT_EQ(store->newsletter_count(0), 0);
  EXPECT_FALSE(store->active_threads(0, 1).ok());
}

TEST(AssistantQueries, RecentAndThreadSamples) {
  testing_support::TempDir dir;
  auto store = *db::Db::open(dir / "s.sqlite3");
  for (const auto& m :
       {msg("i1", "ti", 100, "INBOX"), msg("i2", "ti", 200, "SENT"),  // newest is the own reply
        msg("j1", "tj", 300, "INBOX"), msg("j2", "tj", 300, "INBOX"),  // two newest
        msg("k1", "tk", 400, "SENT,TRASH"), msg("k2", "tk", 350, "SENT"),
        msg("l1", "tl", 500, "INBOX")}) {
    ASSERT_TRUE(store->upsert(m).ok());
  }
  ASSERT_TRUE(store->set_category("tl", "info").ok());
  // Project 0 is still a set value: it takes tj out of unassigned_threads below.
  ASSERT_TRUE(store->set_thread_project("tj", 0, false).ok());
  auto ids = [](const Result<std::vector<db::Message>>& r) {
    V out;
    EXPECT_TRUE(r.ok());
    for (const auto& m : r.value_or({})) out.push_back(m.id);
    std::sort(out.begin(), out.end());
    return out;
  };
  EXPECT_EQ(ids(store->recent("sent", 0, 40)), (V{"i2", "k2"}));
  EXPECT_EQ(ids(store->recent("sent", 300, 40)), (V{"k2"}));
  auto inbox = store->recent("inbox", 0, 2);
  ASSERT_TRUE(inbox.ok());
  ASSERT_EQ(inbox->size(), 2u);
  // Second place goes to j1 or j2, both at 300, so only the first is fixed.
  EXPECT_EQ((*inbox)[0].id, "l1");
  // A thread is judged by its newest mail: ti ends in an own reply, so i1 is not listed. tj has
  // two newest and gives both, while tl already has a category.
  EXPECT_EQ(ids(store->uncategorized_inbox(10)), (V{"j1", "j2"}));
  EXPECT_EQ(ids(store->recent_for_projects(10)), (V{"i2", "j1", "j2", "k1", "l1"}));
  EXPECT_EQ(ids(store->unassigned_threads(10)), (V{"i2", "l1"}));  // tk's newest is in trash
  EXPECT_EQ(store->uncategorized_inbox(1)->size(), 1u);
}

// The ranking checked against the plain statement that scores every hit in
// SQL, on a mailbox where many of the best hits are trash, spam or drafts
// and must give way to ordinary mail further down.
TEST(SearchRanking, BestOrdinaryHitsFirstAsTheScoreGivesThem) {
  testing_support::TempDir dir;
  auto path = (dir / "s.sqlite3").string();
  auto store = *db::Db::open(path);
  const char* labels[] = {"TRASH", "SPAM", "DRAFT", "INBOX", "SENT", "INBOX,UNREAD", "Label_1"};
  // Each message has its own count of the word and its own length, so that
  // no two share a score.
  for (int i = 0; i < 240; ++i) {
    auto m = msg("m" + std::to_string(i), "t" + std::to_string(i % 90), i, labels[i % 7],
                 i % 11 == 0 ? "Sąskaita už gruodį" : "Laiškas " + std::to_string(i));
    m.body_text.clear();
    // Message 10 gets the word twice (10 % 9 + 1) and then ten filler words. The reference has no
    // second sort key, so equal scores would leave its order open.
    for (int k = 0; k <= i % 9; ++k) m.body_text += "sąskaita ";
    for (int k = 0; k < i; ++k) m.body_text += "žodis ";
    if (i % 5 == 0) m.body_text += "mokėjimas";
    ASSERT_TRUE(store->upsert(m).ok());
  }
  // bm25 is lower for better matches, so ascending order puts the best first. The term is pasted
  // between single quotes in the SQL and so must contain none.
  auto reference = [&](const std::string& match, int64_t limit) {
    auto rows = dbtest::raw_query(
        path, util::fmt("SELECT m.id FROM msg_fts JOIN messages m ON m.rowid = msg_fts.rowid WHERE "
                        "msg_fts MATCH '{}' AND instr(',' || m.labels || ',', ',TRASH,') = 0 AND "
                        "instr(',' || m.labels || ',', ',SPAM,') = 0 AND instr(',' || m.labels || "
                        "',', ',DRAFT,') = 0 ORDER BY bm25(msg_fts, 4.0, 2.0, 1.0, 1.0) LIMIT {}",
                        match, limit));
    V ids;
    for (const auto& r : rows) ids.push_back(r[0]);
    return ids;
  };
  struct Case {
    V words;
    std::string match;
  } cases[] = {
      {{"saskaita"}, "\"saskaita\""},
      {{"sąskaita", "mokėjimas"}, "\"sąskaita\" OR \"mokėjimas\""},
      {{"moke*"}, "\"moke\"*"},
      {{"gruodį"}, "\"gruodį\""},
  };
  for (const auto& c : cases) {
    // A limit may exceed the hits: gruodį is in 22 subjects, 12 of them on ordinary mail, so at 20
    // and at 1000 both sides give those 12.
    for (int64_t limit : {1, 7, 20, 1000}) {
      auto got = store->search_text(c.words, limit);
      ASSERT_TRUE(got.ok()) << got.error();
      V ids;
      for (const auto& h : *got) ids.push_back(h.id);
      auto want = reference(c.match, limit);
      // Two empty lists would agree and prove nothing.
      EXPECT_FALSE(want.empty()) << c.match;
      EXPECT_EQ(ids, want) << c.match << ", limit " << limit;
    }
  }
}

}  // namespace
