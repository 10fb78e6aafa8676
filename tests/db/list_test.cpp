#include <gtest/gtest.h>

#include <set>

#include "db/store_fixture.h"

namespace {

using dbtest::msg;
using dbtest::raw_exec;

// A small mailbox in which every folder id selects a different set of threads.
class ListTest : public dbtest::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    auto a2 = msg("a2", "tA", 200, "INBOX,UNREAD");
    a2.attachments = {{"att1", "planas.pdf", "application/pdf", 10, std::nullopt}};
    auto b1 = msg("b1", "tB", 150, "INBOX", "Susitikimas penktadienį");
    auto c1 = msg("c1", "tC", 300, "INBOX,UNREAD,Label_1");
    for (const auto& m :
         {msg("a1", "tA", 100, "INBOX"), a2, b1, msg("b2", "tB", 160, "SENT,UNREAD"), c1,
          msg("d1", "tD", 250, "INBOX"), msg("d2", "tD", 400, "TRASH"), msg("e1", "tE", 50, "DRAFT"),
          msg("f1", "tF", 120, "INBOX,STARRED,UNREAD"), msg("g1", "tG", 500, "SPAM"),
          msg("h1", "tH", 130, "Label_1"), msg("h2", "tH", 140, "Label_1,TRASH"),
          msg("r1", "tR", 600, "INBOX"), msg("r2", "tS", 610, "INBOX"), msg("s2", "tS", 620, "SENT"),
          msg("q1", "tQ", 630, "INBOX"), msg("q2", "tQ", 640, "SENT,DRAFT"),
          msg("z1", "tZ", 10, "")}) {
      put(m);
    }
    ASSERT_TRUE(db_->set_snooze("tC", 9999).ok());
    for (const char* t : {"tR", "tS", "tQ"}) ASSERT_TRUE(db_->set_category(t, "reply").ok());
    ASSERT_TRUE(db_->set_summary("a1", "Senesnio laiško santrauka").ok());
    ASSERT_TRUE(db_->set_thread_project("tA", 1, true).ok());
    ASSERT_TRUE(db_->set_thread_project("tB", 0, true).ok());
  }

  std::vector<std::string> threads(const std::string& folder, const std::string& q = "",
                                   int64_t limit = 100, std::optional<int64_t> before = {}) {
    auto r = db_->list(folder, q, limit, before);
    EXPECT_TRUE(r.ok()) << folder << ": " << r.error();
    std::vector<std::string> out;
    if (r.ok()) {
      for (const auto& x : *r) out.push_back(x.thread_id);
    }
    return out;
  }

  db::ListItem item(const std::string& folder, const std::string& thread) {
    auto rows = db_->list(folder, "", 100, std::nullopt);
    EXPECT_TRUE(rows.ok());
    for (const auto& x : rows.value_or({})) {
      if (x.thread_id == thread) return x;
    }
    ADD_FAILURE() << thread << " not in " << folder;
    return {};
  }
};

using V = std::vector<std::string>;

TEST_F(ListTest, EveryFolderSelectsItsThreads) {
  struct Case {
    std::string folder;
    V threads;
  } cases[] = {
      {"inbox", {"tQ", "tS", "tR", "tD", "tA", "tB", "tF"}},
      {"unread", {"tA", "tF"}},
      {"all", {"tQ", "tS", "tR", "tC", "tD", "tA", "tB", "tH", "tF", "tZ"}},
      {"sent", {"tQ", "tS", "tB"}},
      {"drafts", {"tQ", "tE"}},
      {"starred", {"tF"}},
      {"trash", {"tD", "tH"}},
      {"snoozed", {"tC"}},
      {"label:Label_1", {"tC", "tH"}},
      {"label:", {"tZ"}},
      {"label:Label_1' OR 1=1 --", {}},
      {"project:1", {"tA"}},
      {"project:abc", {"tB"}},  // not a number: compares with project 0
      {"cat:reply", {"tQ", "tR"}},
      {"cat:", {}},
      {"scheduled", {"tQ", "tS", "tR", "tC", "tD", "tA", "tB", "tF"}},
      {"Inbox", {"tQ", "tS", "tR", "tC", "tD", "tA", "tB", "tF"}},
  };
  for (const auto& c : cases) EXPECT_EQ(threads(c.folder), c.threads) << c.folder;
}

TEST_F(ListTest, RowsDescribeTheConsideredMessages) {
  auto a = item("inbox", "tA");
  EXPECT_EQ(a.id, "a2");
  EXPECT_EQ(a.thread_count, 2);
  EXPECT_TRUE(a.is_unread);
  EXPECT_TRUE(a.has_attachments);
  EXPECT_FALSE(a.is_starred);
  EXPECT_EQ(a.summary, "Senesnio laiško santrauka");
  EXPECT_EQ(a.labels, "INBOX,UNREAD");

  // In "all" the newest message in trash does not represent its thread.
  auto d = item("all", "tD");
  EXPECT_EQ(d.id, "d1");
  EXPECT_EQ(d.thread_count, 1);

  // Only INBOX messages count in the inbox: the unread sent reply does not.
  auto b = item("inbox", "tB");
  EXPECT_EQ(b.thread_count, 1);
  EXPECT_FALSE(b.is_unread);
  EXPECT_TRUE(item("all", "tB").is_unread);

  EXPECT_TRUE(item("inbox", "tF").is_starred);
  EXPECT_EQ(item("inbox", "tS").category, std::nullopt);  // answered by s2
  EXPECT_EQ(item("inbox", "tQ").category, "reply");      // the later "reply" is only a draft
  EXPECT_EQ(item("inbox", "tR").category, "reply");

  nlohmann::ordered_json j = a;
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  // A whole page, as the list command writes it.
  nlohmann::ordered_json page = *db_->list("unread", "", 100, std::nullopt);
  EXPECT_EQ(page.dump().rfind("[{\"id\":\"a2\",\"thread_id\":\"tA\",", 0), 0u) << page.dump();
  EXPECT_EQ(keys, (V{"id", "thread_id", "from_addr", "to_addr", "subject", "snippet", "date",
                     "internal_date", "is_unread", "is_starred", "has_attachments", "thread_count",
                     "summary", "category", "labels"}));
}

TEST_F(ListTest, SearchTextNarrowsTheThreadsMessages) {
  EXPECT_EQ(threads("all", "susitikimas"), V{"tB"});
  auto b = *db_->list("all", "SUSITIKIMAS", 100, std::nullopt);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0].id, "b1");
  EXPECT_EQ(b[0].thread_count, 1);
  EXPECT_EQ(threads("all", "planas"), V{});  // attachment names are not searched
  EXPECT_EQ(threads("inbox", "Tema a1"), V{"tA"});
  // The text is a LIKE pattern: "%" matches anything.
  EXPECT_EQ(threads("trash", "%"), (V{"tD", "tH"}));
  EXPECT_EQ(threads("unread", "Tema a1"), V{});  // a1 itself is read
}

TEST_F(ListTest, PagesFollowAStrictCursor) {
  EXPECT_EQ(threads("inbox", "", 2), (V{"tQ", "tS"}));
  EXPECT_EQ(threads("inbox", "", 2, 610), (V{"tR", "tD"}));
  EXPECT_EQ(threads("inbox", "", 2, 600), (V{"tD", "tA"}));
  EXPECT_EQ(threads("inbox", "", 100, 120), V{});
}

// Threads that arrived in the same second as a page's last row are on that
// page: the next page, strictly below that date, would never show them.
TEST_F(ListTest, APageCutInsideARunOfOneDateTakesTheWholeRun) {
  for (int i = 0; i < 7; ++i) put(msg("burst" + std::to_string(i), "tBurst" + std::to_string(i), 700, "INBOX"));
  put(msg("late", "tLate", 800, "INBOX"));
  struct Case {
    int64_t limit;
    std::optional<int64_t> before;
    size_t rows;
  } cases[] = {
      {1, std::nullopt, 1},  // the run starts below the page
      {2, std::nullopt, 8},  // cut inside the run: all seven of it
      {8, std::nullopt, 8},  // ends exactly with the run
      {3, 701, 7},
      {7, 701, 7},
      {0, std::nullopt, 0},
  };
  for (const auto& c : cases) {
    auto got = threads("inbox", "", c.limit, c.before);
    EXPECT_EQ(got.size(), c.rows) << c.limit;
  }
  // Paging two at a time as the interface does meets every thread once.
  std::set<std::string> seen;
  size_t listed = 0;
  std::optional<int64_t> before;
  for (int pages = 0; pages < 20; ++pages) {
    auto rows = db_->list("inbox", "", 2, before);
    ASSERT_TRUE(rows.ok()) << rows.error();
    if (rows->empty()) break;
    for (const auto& r : *rows) seen.insert(r.thread_id), ++listed;
    before = rows->back().internal_date;
  }
  auto all = threads("inbox");
  EXPECT_EQ(listed, all.size());
  EXPECT_EQ(seen, std::set<std::string>(all.begin(), all.end()));
}

// A folder's paging mark keeps its list (without a search text) above the
// mark's floor; "unread" goes by the inbox's mark. Clearing the mail drops
// the marks.
TEST_F(ListTest, APagingMarkKeepsTheListAboveItsFloor) {
  ASSERT_TRUE(db_->set_paging_mark("inbox", {7, 42, 200}).ok());
  ASSERT_TRUE(db_->set_paging_mark("sent", {0, 1, 700}).ok());
  EXPECT_EQ(db_->paging_mark("inbox").value(), (db::PagingMark{7, 42, 200}));
  EXPECT_EQ(threads("inbox"), (V{"tQ", "tS", "tR", "tD", "tA"}));
  EXPECT_EQ(threads("unread"), V{"tA"});
  EXPECT_EQ(threads("inbox", "", 100, 250), V{"tA"});
  EXPECT_EQ(threads("inbox", "Tema f1"), V{"tF"});  // a search looks at every stored row
  EXPECT_EQ(threads("sent"), V{});
  EXPECT_EQ(threads("all").size(), 10u);
  ASSERT_TRUE(db_->set_paging_mark("inbox", {7, 0, db::kNoFloor}).ok());
  EXPECT_EQ(threads("inbox").size(), 7u);
  ASSERT_TRUE(db_->clear_messages().ok());
  EXPECT_FALSE(db_->paging_mark("sent").value());
}

TEST_F(ListTest, ListThreadsLooksAtWholeThreads) {
  auto r = db_->list_threads({"tB", "nope", "tA", "tS"});
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(r->size(), 3u);
  EXPECT_EQ((*r)[0].thread_id, "tS");
  EXPECT_EQ((*r)[0].id, "s2");
  EXPECT_EQ((*r)[0].category, std::nullopt);  // answered
  EXPECT_EQ((*r)[1].thread_id, "tA");
  EXPECT_EQ((*r)[1].summary, "Senesnio laiško santrauka");
  EXPECT_TRUE((*r)[1].has_attachments);
  EXPECT_EQ((*r)[2].thread_id, "tB");
  EXPECT_EQ((*r)[2].id, "b2");
  EXPECT_EQ((*r)[2].thread_count, 2);
  EXPECT_TRUE((*r)[2].is_unread);
  EXPECT_TRUE(db_->list_threads({})->empty());
}

TEST_F(ListTest, ListThreadsReplyRules) {
  // Only sent messages: counts as answered. An unanswered one keeps its category.
  put(msg("o1", "tO", 700, "SENT"));
  put(msg("u1", "tU", 710, "INBOX"));
  put(msg("u2", "tU", 705, "SENT"));
  ASSERT_TRUE(db_->set_category("tO", "reply").ok());
  ASSERT_TRUE(db_->set_category("tU", "reply").ok());
  auto r = *db_->list_threads({"tO", "tU", "tQ"});
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].thread_id, "tU");
  EXPECT_EQ(r[0].category, "reply");
  EXPECT_EQ(r[1].thread_id, "tO");
  EXPECT_EQ(r[1].category, std::nullopt);
  EXPECT_EQ(r[2].thread_id, "tQ");
  EXPECT_EQ(r[2].category, "reply");  // its newest sent message is a draft
}

TEST_F(ListTest, ListThreadsKeepsGivenOrderForEqualDates) {
  put(msg("x1", "tX", 800, "INBOX"));
  put(msg("y1", "tY", 800, "INBOX"));
  auto r = *db_->list_threads({"tY", "tX"});
  EXPECT_EQ(r[0].thread_id, "tY");
  EXPECT_EQ(r[1].thread_id, "tX");
}

TEST_F(ListTest, FolderCounts) {
  ASSERT_TRUE(db_->add_scheduled("send", 1, "{}", "").ok());
  ASSERT_TRUE(db_->add_scheduled("snooze", 1, "tC", "").ok());
  put(msg("h3", "tH", 135, "Label_1,Label_2,UNREAD,TRASH"));
  put(msg("h4", "tH", 136, "Label_2,UNREAD"));
  std::map<std::string, int64_t> expected = {
      {"inbox", 2},     {"unread", 2},   {"starred", 1},   {"drafts", 2},       {"snoozed", 1},
      {"scheduled", 1}, {"project:1", 1}, {"label:Label_1", 2}, {"label:Label_2", 1},
  };
  EXPECT_EQ(db_->folder_counts(), expected);
}

TEST(FolderCounts, EmptyStoreAndBrokenTables) {
  testing_support::TempDir dir;
  auto path = (dir / "s.sqlite3").string();
  auto store = *db::Db::open(path);
  std::map<std::string, int64_t> zeros = {{"inbox", 0},   {"unread", 0},  {"starred", 0},
                                          {"drafts", 0},  {"snoozed", 0}, {"scheduled", 0}};
  EXPECT_EQ(store->folder_counts(), zeros);
  raw_exec(path, "DROP TABLE scheduled; DROP TABLE thread_project;");
  EXPECT_EQ(store->folder_counts(), zeros);
}

TEST_F(ListTest, ThreadReadsOldestFirstWithEveryLabel) {
  auto t = db_->thread("tQ");
  ASSERT_TRUE(t.ok());
  ASSERT_EQ(t->size(), 2u);
  EXPECT_EQ((*t)[0].id, "q1");
  EXPECT_EQ((*t)[1].id, "q2");
  EXPECT_EQ(*db_->thread_ids("tD"), (V{"d1", "d2"}));
  EXPECT_TRUE(db_->thread("nope")->empty());
}

// The store's failures are local ones, whatever the library said.
TEST_F(ListTest, AStoreFailureIsOfTheLocalKind) {
  raw_exec(path_, "DROP TABLE thread_project;");
  EXPECT_EQ(db_->list("project:1", "", 100, std::nullopt).kind(), ErrKind::local);
}

TEST_F(ListTest, BrokenStoreReportsTheError) {
  raw_exec(path_, "DROP TABLE thread_project;");
  auto r = db_->list("project:1", "", 100, std::nullopt);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "DB klaida: no such table: thread_project");
  EXPECT_TRUE(db_->list("inbox", "", 100, std::nullopt).ok());
}

}  // namespace
