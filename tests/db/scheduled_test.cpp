/*
 * Exercises a store's queue of timed items and its log of AI calls through the fixture's open
 * store, while raw_exec reaches the same database by path to add an ill-typed row or drop a table.
 * Items are added, listed, retried and removed by id; usage records go in one by one and come back
 * as sums from a given time on. Day sums depend on the process-wide time zone, which PinnedZone
 * sets for a scope and then restores.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>

#include "db/store_fixture.h"

namespace {

using dbtest::raw_exec;
using dbtest::StoreTest;

TEST_F(StoreTest, ScheduledItemsListByTimeAndIdsAreNeverReused) {
  EXPECT_TRUE(db_->list_scheduled()->empty());
  auto a = db_->add_scheduled("send", 300, "{\"to\":\"a@pvz.lt\"}", "Tema → a@pvz.lt");
  auto b = db_->add_scheduled("snooze", 100, "t1", "Atidėta");
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_NE(*a, *b);
  auto list = db_->list_scheduled();
  ASSERT_TRUE(list.ok());
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0], (db::Scheduled{*b, "snooze", 100, "t1", "Atidėta"}));
  EXPECT_EQ((*list)[1].id, *a);

  ASSERT_TRUE(db_->remove_scheduled(*a).ok());
  ASSERT_TRUE(db_->remove_scheduled(*a).ok());  // already gone: still fine
  auto c = db_->add_scheduled("send", 200, "{}", "");
  ASSERT_TRUE(c.ok());
  // An id kept for the removed item must not come to name a newer one, so c has to be numbered
  // past a.
  EXPECT_GT(*c, *a);
  EXPECT_EQ(db_->list_scheduled()->size(), 2u);

  // The list read before the removal still starts with b. ordered_json keeps the order in which
  // fields are written, so comparing strings fixes that order too.
  nlohmann::ordered_json j = (*list)[0];
  EXPECT_EQ(j.dump(), "{\"id\":" + std::to_string(*b) +
                          ",\"kind\":\"snooze\",\"run_at\":100,\"payload\":\"t1\",\"label\":\"Atidėta\",\"error\":\"\"}");
}

TEST_F(StoreTest, AFailedOrInterruptedSendIsCountedAndOnlyItCanBeSentAgain) {
  auto failed = db_->add_scheduled("failed", 100, "{}", "a");
  auto waiting = db_->add_scheduled("send", 500, "{}", "b");
  auto interrupted = db_->add_scheduled("interrupted", 200, "{}", "d");
  ASSERT_TRUE(db_->add_scheduled("snooze", 100, "t1", "c").ok());
  ASSERT_TRUE(failed.ok() && waiting.ok() && interrupted.ok());
  EXPECT_EQ(db_->folder_counts().at("scheduled"), 3);
  EXPECT_FALSE(db_->retry_scheduled(*waiting, 900).value());
  // The first retry turns the item into a plain send at 900, so the second finds nothing to retry
  // and returns false, as for the waiting item above.
  for (auto id : {*failed, *interrupted}) {
    EXPECT_TRUE(db_->retry_scheduled(id, 900).value());
    EXPECT_FALSE(db_->retry_scheduled(id, 900).value());
  }
  auto list = db_->list_scheduled().value();
  ASSERT_EQ(list.size(), 4u);
  auto item = [&](int64_t id) {
    return *std::find_if(list.begin(), list.end(), [&](const db::Scheduled& s) { return s.id == id; });
  };
  EXPECT_EQ(item(*failed), (db::Scheduled{*failed, "send", 900, "{}", "a"}));
  EXPECT_EQ(item(*interrupted), (db::Scheduled{*interrupted, "send", 900, "{}", "d"}));
  EXPECT_EQ(db_->folder_counts().at("scheduled"), 3);
}

TEST_F(StoreTest, ScheduledRowOfWrongTypeIsAnError) {
  // SQLite keeps text it cannot turn into a number even in an integer column, unless the table is
  // strict, so the reader has to check the type. One such row fails the whole list.
  raw_exec(path_, "INSERT INTO scheduled (kind, run_at, payload) VALUES ('send', 'rytoj', '{}')");
  auto list = db_->list_scheduled();
  ASSERT_FALSE(list.ok());
  EXPECT_EQ(list.error().rfind("DB klaida: ", 0), 0u);
}

db::UsageRec rec(int64_t ts, std::string feature, std::string provider, std::string model,
                 int64_t in, int64_t out, double cost, bool ok) {
  db::UsageRec r;
  r.ts = ts;
  r.feature = std::move(feature);
  r.provider = std::move(provider);
  r.model = std::move(model);
  r.input_tokens = in;
  r.output_tokens = out;
  r.cost_usd = cost;
  r.ok = ok;
  return r;
}

// Pins the process's time zone for the local-day grouping.
class PinnedZone {
 public:
  explicit PinnedZone(const char* tz) {
    // Copied before setenv, which may overwrite what getenv's pointer refers to.
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~PinnedZone() {
    if (old_) {
      setenv("TZ", old_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::optional<std::string> old_;
};

TEST_F(StoreTest, UsageReportGroupsByFeatureLocalDayAndModel) {
  PinnedZone zone("Europe/Vilnius");
  // In UTC late and after are both on 15 January, at 21:50 and 22:10. Vilnius is two hours ahead,
  // so only local days split them.
  const int64_t late = 1705355400000;      // 2024-01-15 23:50 in Vilnius
  const int64_t after = 1705356600000;     // 2024-01-16 00:10
  const int64_t morning = 1705392000000;   // 2024-01-16 10:00
  for (const auto& r : {rec(late, "ask", "api", "claude-x", 100, 20, 0.5, true),
                        rec(after, "ask", "openai", "gpt", 0, 0, 0, false),
                        rec(morning, "digest", "api", "claude-x", 50, 10, 0.25, true),
                        rec(morning, "ask", "custom", "", 1, 1, 0, true),
                        rec(1000, "old", "api", "claude-x", 9, 9, 9, true)}) {
    ASSERT_TRUE(db_->add_usage(r).ok());
  }
  // The start is inclusive: the record at late counts, the one at 1000 does not. Four calls
  // remain, with 100 + 0 + 50 + 1 = 151 input tokens.
  auto s = db_->usage_stats(late);
  ASSERT_TRUE(s.ok()) << s.error();
  EXPECT_EQ(s->total, (db::UsageRow{"total", 4, 151, 31, 0.75, 1}));
  ASSERT_EQ(s->by_feature.size(), 2u);
  EXPECT_EQ(s->by_feature[0], (db::UsageRow{"ask", 3, 101, 21, 0.5, 1}));
  EXPECT_EQ(s->by_feature[1], (db::UsageRow{"digest", 1, 50, 10, 0.25, 0}));
  ASSERT_EQ(s->by_day.size(), 2u);
  EXPECT_EQ(s->by_day[0], (db::UsageRow{"2024-01-15", 1, 100, 20, 0.5, 0}));
  EXPECT_EQ(s->by_day[1], (db::UsageRow{"2024-01-16", 3, 51, 11, 0.25, 1}));
  ASSERT_EQ(s->by_model.size(), 3u);
  EXPECT_EQ(s->by_model[0], (db::UsageRow{"api · claude-x", 2, 150, 30, 0.75, 0}));
  // These two tie at one call and no cost, so their order is left open.
  std::vector<std::string> rest = {s->by_model[1].key, s->by_model[2].key};
  std::sort(rest.begin(), rest.end());
  EXPECT_EQ(rest, (std::vector<std::string>{"custom · ", "openai · gpt"}));

  nlohmann::ordered_json j = *s;
  EXPECT_EQ(j["total"].dump(),
            "{\"key\":\"total\",\"calls\":4,\"input_tokens\":151,\"output_tokens\":31,"
            "\"cost_usd\":0.75,\"errors\":1}");
  EXPECT_EQ(j.begin().key(), "total");
}

// One stored instant, 21:50 UTC, falls on 15 January in UTC and at 06:50 on the 16th in Tokyo, so
// the day is worked out at the query and not when the record is added.
TEST_F(StoreTest, UsageDayFollowsTheCurrentZone) {
  ASSERT_TRUE(db_->add_usage(rec(1705355400000, "ask", "api", "m", 1, 1, 0, true)).ok());
  {
    PinnedZone zone("UTC");
    EXPECT_EQ(db_->usage_stats(0)->by_day.at(0).key, "2024-01-15");
  }
  {
    PinnedZone zone("Asia/Tokyo");
    EXPECT_EQ(db_->usage_stats(0)->by_day.at(0).key, "2024-01-16");
  }
}

TEST_F(StoreTest, EmptyUsageReport) {
  ASSERT_TRUE(db_->add_usage(rec(10, "ask", "api", "m", 1, 1, 1, true)).ok());
  auto s = db_->usage_stats(11);
  ASSERT_TRUE(s.ok());
  // The record at 10 lies before 11. The total is still a row of zeros, while the groups have no
  // rows.
  EXPECT_EQ(s->total, (db::UsageRow{"total", 0, 0, 0, 0, 0}));
  EXPECT_TRUE(s->by_feature.empty() && s->by_day.empty() && s->by_model.empty());
  raw_exec(path_, "DROP TABLE ai_usage;");
  db_->message_count();
  EXPECT_EQ(db_->usage_stats(0).error(), "DB klaida: no such table: ai_usage");
  EXPECT_FALSE(db_->add_usage(rec(10, "ask", "api", "m", 1, 1, 1, true)).ok());
}

}  // namespace
