// The contact list's address rows checked against the plain statement over
// the messages, at every fill state of the address table and after each
// kind of write: the rows, their order (equal dates the later stored
// first) and the table itself must be what the messages give.
#include <gtest/gtest.h>

#include <random>

#include "db/batch.h"
#include "db/store_fixture.h"
#include "util/fmt.h"

namespace {

using dbtest::msg;

class AddressReferenceTest : public dbtest::ReferenceStoreTest {
 protected:

  // 1,500 messages over a few hundred dates, so that many share one.
  void fill() override {
    std::mt19937 g(977);
    auto pick = [&](int n) { return static_cast<int>(g() % static_cast<unsigned>(n)); };
    const char* labels[] = {"INBOX", "INBOX,UNREAD", "SENT", "SPAM", "INBOX,SPAM", "DRAFT", "TRASH", "SENT,TRASH", ""};
    for (int i = 0; i < 1500; ++i) {
      auto m = msg(util::fmt("m{}", i), util::fmt("t{}", pick(400)), 1000 + pick(300), labels[pick(9)]);
      m.from_addr = util::fmt("Asmuo {} <a{}@pvz.lt>", pick(7), pick(60));
      m.to_addr = util::fmt("b{}@pvz.lt, \"C {}\" <c{}@pvz.lt>", pick(30), pick(3), pick(40));
      m.cc = pick(3) ? "" : util::fmt("d{}@pvz.lt", pick(50));
      m.body_text = std::string(static_cast<size_t>(200 + pick(2000)), 'x');
      put(m);
    }
  }

  std::vector<db::AddressRow> reference(int64_t limit) {
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(ref_,
                                 "SELECT from_addr, to_addr, cc, instr(',' || labels || ',', ',SENT,') > 0, "
                                 "internal_date FROM messages WHERE instr(',' || labels || ',', ',SPAM,') = 0 "
                                 "ORDER BY internal_date DESC, rowid DESC LIMIT ?1",
                                 -1, &st, nullptr),
              SQLITE_OK);
    sqlite3_bind_int64(st, 1, limit);
    std::vector<db::AddressRow> out;
    while (sqlite3_step(st) == SQLITE_ROW) {
      auto text = [&](int i) { return std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, i))); };
      out.push_back({text(0), text(1), text(2), sqlite3_column_int(st, 3) != 0, sqlite3_column_int64(st, 4)});
    }
    sqlite3_finalize(st);
    return out;
  }

  // Limits below and above the rows left above the cursor, so that both
  // the read of the messages alone and the merge with the table are asked.
  void check(const std::string& state) {
    SCOPED_TRACE(state);
    for (int64_t limit : {1, 40, 700, 5000}) {
      auto got = db_->address_rows(limit);
      ASSERT_TRUE(got.ok()) << got.error();
      EXPECT_EQ(*got, reference(limit)) << "limit " << limit << ", cursor " << one("SELECT below FROM msg_addr_cursor");
    }
    EXPECT_TRUE(dbtest::addresses_match_rows(path_));
  }

  void steps(int n, int rows) {
    for (int i = 0; i < n; ++i) ASSERT_TRUE(db_->index_substrings(rows).ok());
  }

  // Every kind of write, to rows below the cursor and above it.
  void writes(int round) {
    auto fresh = msg(util::fmt("n{}a", round), "t1", 1150, "INBOX");
    fresh.from_addr = "Naujas <naujas@pvz.lt>";
    auto fresh_sent = msg(util::fmt("n{}s", round), "t2", 1150, "SENT");
    fresh_sent.to_addr = "gavejas@pvz.lt";
    auto fresh_spam = msg(util::fmt("n{}x", round), "t3", 1299, "SPAM");
    ASSERT_TRUE(db_->write_batch([&](db::Batch& b) -> Status {
      TB_TRY(b.upsert(fresh));
      TB_TRY(b.upsert(fresh_sent));
      TB_TRY(b.upsert(fresh_spam));
      return ok();
    }).ok());
    auto stored = [&](const std::string& id) {
      auto m = db_->get(id);
      EXPECT_TRUE(m.ok() && *m) << id;
      return m.ok() && *m ? **m : msg(id, "t0", 0);
    };
    // Low rowids lie below any cursor but the first, high ones above a partial one.
    for (int i : {3 + round, 700 + round, 1400 + round}) {
      const std::string id = util::fmt("m{}", i);
      ASSERT_TRUE(db_->set_labels(id, {"SPAM"}).ok());
      ASSERT_TRUE(db_->set_labels(id, {"INBOX"}).ok());
      ASSERT_TRUE(db_->modify_message_labels(id, {"SENT"}, {}).ok());
      auto changed = stored(id);
      changed.internal_date = 1000 + (i * 7) % 300;
      changed.cc = util::fmt("Nauja kopija <kopija{}@pvz.lt>", i);
      put(changed);
      put(changed);  // the same row again
    }
    for (int i : {20 + round, 720 + round, 1420 + round}) ASSERT_TRUE(db_->set_labels(util::fmt("m{}", i), {"INBOX", "SPAM"}).ok());
    ASSERT_TRUE(db_->modify_thread_labels("t7", {"SPAM"}, {}).ok());
    ASSERT_TRUE(db_->modify_thread_labels("t8", {"TRASH"}, {"INBOX", "SPAM"}).ok());
    for (int i : {40 + round, 740 + round, 1440 + round}) ASSERT_TRUE(db_->delete_message(util::fmt("m{}", i)).ok());
    // The last row deleted and its rowid given to a new one.
    const std::string last = one("SELECT id FROM messages ORDER BY rowid DESC LIMIT 1");
    const std::string last_rowid = one("SELECT max(rowid) FROM messages");
    ASSERT_TRUE(db_->delete_message(last).ok());
    auto again = msg(util::fmt("n{}r", round), "t9", 1200, "SENT");
    again.to_addr = "vietoje@pvz.lt";
    put(again);
    EXPECT_EQ(one(util::fmt("SELECT rowid FROM messages WHERE id = 'n{}r'", round)), last_rowid);
  }
};

TEST_F(AddressReferenceTest, SameRowsAtEveryFillStateAndAfterEveryWrite) {
  check("nothing filled");
  EXPECT_EQ(one("SELECT below FROM msg_addr_cursor"), "0");
  steps(5, 10);
  EXPECT_EQ(one("SELECT below FROM msg_addr_cursor"), "401");
  check("400 rows filled");
  writes(1);
  check("written to with 400 rows filled");
  steps(12, 10);
  check("most rows filled");
  writes(2);
  check("written to with most rows filled");
  ASSERT_TRUE(dbtest::index_every_substring(*db_));
  EXPECT_EQ(one("SELECT below > (SELECT max(rowid) FROM messages) FROM msg_addr_cursor"), "1");
  check("every row filled");
  writes(3);
  check("written to once every row was filled");
  ASSERT_TRUE(dbtest::index_every_substring(*db_, 1));
  check("the new rows filled as well");

  ASSERT_TRUE(db_->clear_messages().ok());
  EXPECT_EQ(one("SELECT below FROM msg_addr_cursor"), "0");
  EXPECT_EQ(one("SELECT count(*) FROM msg_addr"), "0");
  put(msg("z1", "tz", 5, "INBOX"));
  check("emptied and fetched again");
}

}  // namespace
