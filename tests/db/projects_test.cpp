/*
 * Checks the rules for projects and for the project a thread belongs to, then thread summaries and
 * the JSON form of a project. save_projects takes the complete list: a stored project whose id is
 * left out is deleted with its assignments, and the flag also drops automatic assignments to the
 * projects that stay. A manual assignment outranks an automatic one, and project 0 means none.
 */
#include <gtest/gtest.h>

#include "db/store_fixture.h"

namespace {

using dbtest::raw_exec;
using dbtest::StoreTest;

class ProjectsTest : public StoreTest {
 protected:
  // Names of the stored projects in list order.
  std::vector<std::string> names() {
    std::vector<std::string> out;
    // A failed read counts as an empty list here, so an empty result alone does not prove that the
    // read worked.
    for (const auto& p : db_->projects().value_or({})) out.push_back(p.name);
    return out;
  }
  std::string assignments() {
    // Gives thread=project plus m for manual or a for automatic, such as t1=1m t3=1a. The inner
    // SELECT sets the order in which group_concat meets the rows.
    return one("SELECT group_concat(thread_id || '=' || project_id || (CASE manual WHEN 1 THEN 'm' "
               "ELSE 'a' END), ' ') FROM (SELECT * FROM thread_project ORDER BY thread_id)");
  }
  int64_t id_of(const std::string& name) {
    for (const auto& p : db_->projects().value_or({})) {
      if (p.name == name) return p.id;
    }
    ADD_FAILURE() << name;
    return -1;
  }
};

TEST_F(ProjectsTest, SaveKeepsUpdatesInsertsAndOrders) {
  ASSERT_TRUE(db_->save_projects({{0, "A", "", 0}, {0, "C", "", 0}, {0, "Senas", "", 0}}, false).ok());
  int64_t a = id_of("A"), c = id_of("C"), old = id_of("Senas");
  ASSERT_TRUE(db_->set_thread_project("t1", a, true).ok());
  ASSERT_TRUE(db_->set_thread_project("t2", old, true).ok());
  ASSERT_TRUE(db_->set_thread_project("t3", a, false).ok());

  // a is renamed, id 0 makes B new, and Senas is left out, so it goes with t2's assignment, manual
  // though that is. Name and description are trimmed, and the passed thread count 99 is ignored:
  // the 2 read back comes from t1 and t3.
  ASSERT_TRUE(db_->save_projects({{a, "  A2 ", " aprašas ", 99}, {0, "B", "", 0}, {c, "C", "", 0}}, false).ok());
  auto list = db_->projects();
  ASSERT_TRUE(list.ok());
  ASSERT_EQ(list->size(), 3u);
  EXPECT_EQ((*list)[0], (db::Project{a, "A2", "aprašas", 2}));
  EXPECT_EQ((*list)[1].name, "B");
  EXPECT_GT((*list)[1].id, old);  // AUTOINCREMENT: never an id used before
  EXPECT_EQ((*list)[2].name, "C");
  EXPECT_EQ(assignments(), "t1=" + std::to_string(a) + "m t3=" + std::to_string(a) + "a");
}

TEST_F(ProjectsTest, BlankNamesUnknownIdsAndDuplicates) {
  ASSERT_TRUE(db_->save_projects({{0, "A", "a", 0}, {0, "B", "b", 0}}, false).ok());
  int64_t a = id_of("A"), b = id_of("B");
  // A blank entry with a stored id keeps that project unchanged; it still takes its index.
  ASSERT_TRUE(db_->save_projects({{0, "Naujas", "", 0}, {a, "   ", "x", 0}, {9999, "Niekas", "", 0},
                                  {b, "B1", "", 0}, {b, "B2", "", 0}},
                                 false)
                  .ok());
  // By index: Naujas 0, blank A 1, unknown 9999 2, B1 3, B2 4. A keeps its old position 0 and ties
  // with Naujas; 9999 is skipped, not inserted; of two entries with one id the later wins.
  EXPECT_EQ(names(), (std::vector<std::string>{"A", "Naujas", "B2"}));
  EXPECT_EQ(one("SELECT group_concat(name || ':' || position, ' ') FROM (SELECT * FROM projects "
                "ORDER BY position)"),
            "A:0 Naujas:0 B2:4");
}

TEST_F(ProjectsTest, EmptySaveAndReassign) {
  ASSERT_TRUE(db_->save_projects({{0, "A", "", 0}}, false).ok());
  int64_t a = id_of("A");
  auto setup = [&] {
    // Each round starts from the same four rows. The first letter of the thread id tells manual
    // from automatic, the second character project 0 from A.
    raw_exec(path_, "DELETE FROM thread_project");
    ASSERT_TRUE(db_->set_thread_project("m0", 0, true).ok());
    ASSERT_TRUE(db_->set_thread_project("a0", 0, false).ok());
    ASSERT_TRUE(db_->set_thread_project("aA", a, false).ok());
    ASSERT_TRUE(db_->set_thread_project("mA", a, true).ok());
  };
  setup();
  ASSERT_TRUE(db_->save_projects({{a, "A", "", 0}}, false).ok());
  // Even without the flag a0 is gone: a save drops an automatic row that has no project, but keeps
  // the manual m0.
  EXPECT_EQ(assignments(), "aA=" + std::to_string(a) + "a m0=0m mA=" + std::to_string(a) + "m");
  setup();
  ASSERT_TRUE(db_->save_projects({{a, "A", "", 0}}, true).ok());
  EXPECT_EQ(assignments(), "m0=0m mA=" + std::to_string(a) + "m");
  setup();
  ASSERT_TRUE(db_->save_projects({}, false).ok());
  EXPECT_TRUE(names().empty());
  // Deleting A takes even the manual mA with it; m0 refers to no project and stays.
  EXPECT_EQ(assignments(), "m0=0m");
}

TEST_F(ProjectsTest, FailedSaveChangesNothing) {
  ASSERT_TRUE(db_->save_projects({{0, "A", "", 0}, {0, "B", "", 0}}, false).ok());
  ASSERT_TRUE(db_->set_thread_project("t1", id_of("B"), true).ok());
  // A trigger that refuses new projects makes the insert step fail after the deletes.
  raw_exec(path_, "CREATE TRIGGER no_new BEFORE INSERT ON projects BEGIN SELECT RAISE(ABORT, 'uždrausta'); END;");
  // B is left out, so it would be deleted. The checks below find it and its manual assignment
  // still there, so the failed insert of C undid the whole save.
  auto s = db_->save_projects({{id_of("A"), "A", "", 0}, {0, "C", "", 0}}, true);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "DB klaida: uždrausta");
  EXPECT_EQ(names(), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(assignments(), "t1=" + std::to_string(id_of("B")) + "m");
  // The store stays usable and outside any transaction.
  raw_exec(path_, "DROP TRIGGER no_new;");
  ASSERT_TRUE(db_->save_projects({{0, "C", "", 0}}, false).ok());
  EXPECT_EQ(names(), (std::vector<std::string>{"C"}));
}

TEST_F(ProjectsTest, ManualChoiceWins) {
  struct Step {
    int64_t project;
    bool manual;
    std::string after;
  } steps[] = {
      {5, false, "t=5a"}, {6, false, "t=6a"}, {7, true, "t=7m"},
      {8, false, "t=7m"}, {0, true, "t=0m"},
  };
  for (const auto& s : steps) {
    // Each step builds on the row the last one left. Automatic 8 does not replace manual 7, yet
    // the call still returns ok.
    ASSERT_TRUE(db_->set_thread_project("t", s.project, s.manual).ok());
    EXPECT_EQ(assignments(), s.after);
  }
  EXPECT_FALSE(db_->thread_project("t").has_value());  // project 0 reads as none
  ASSERT_TRUE(db_->set_thread_project("u", 3, false).ok());
  EXPECT_EQ(db_->thread_project("u"), 3);
  EXPECT_FALSE(db_->thread_project("nera").has_value());

  // Assigned to project 0 still counts as assigned for the AI's sample.
  auto m = dbtest::msg("m1", "t", 1, "INBOX");
  put(m);
  put(dbtest::msg("m2", "v", 2, "INBOX"));
  auto un = db_->unassigned_threads(10);
  ASSERT_TRUE(un.ok());
  ASSERT_EQ(un->size(), 1u);
  EXPECT_EQ((*un)[0].thread_id, "v");
}

TEST_F(ProjectsTest, CountsAssignmentRowsEvenWithoutMessages) {
  ASSERT_TRUE(db_->save_projects({{0, "A", "", 0}}, false).ok());
  int64_t a = id_of("A");
  ASSERT_TRUE(db_->set_thread_project("t1", a, true).ok());
  ASSERT_TRUE(db_->set_thread_project("t2", a, false).ok());
  ASSERT_TRUE(db_->clear_messages().ok());
  // Neither thread ever had a message, so the count comes from assignment rows; clearing the
  // messages took it from two to one.
  EXPECT_EQ(db_->projects()->at(0).threads, 1);
}

TEST_F(ProjectsTest, ThreadSummaryIsFreshOnlyForTheNewestMessage) {
  EXPECT_FALSE(db_->thread_summary("t", "m1").has_value());
  ASSERT_TRUE(db_->set_thread_summary("t", "m1", "Pirma").ok());
  EXPECT_EQ(db_->thread_summary("t", "m1"), "Pirma");
  // A summary is stored with the id of the message it was made for, and asking with another id
  // finds nothing.
  EXPECT_FALSE(db_->thread_summary("t", "m2").has_value());
  ASSERT_TRUE(db_->set_thread_summary("t", "m2", "Antra").ok());
  EXPECT_EQ(db_->thread_summary("t", "m2"), "Antra");
  EXPECT_EQ(one("SELECT count(*) FROM thread_summary"), "1");
}

TEST(ProjectJson, ReaderDefaultsAndRequiresName) {
  auto p = nlohmann::json::parse(R"({"name":"Namai","extra":1})").get<db::Project>();
  EXPECT_EQ(p, (db::Project{0, "Namai", "", 0}));
  EXPECT_THROW(nlohmann::json::parse(R"({"id":3})").get<db::Project>(), nlohmann::json::exception);
  // ordered_json keeps keys in the order they were added, so the dumped text can be compared
  // whole.
  nlohmann::ordered_json j = db::Project{4, "A", "d", 2};
  EXPECT_EQ(j.dump(), R"({"id":4,"name":"A","description":"d","threads":2})");
}

}  // namespace
