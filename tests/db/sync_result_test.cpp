/*
 * Pins the exact JSON text of a sync result, key order and empty strings included, for a filled
 * value and for a default-constructed one.
 */
#include "db/sync_result.h"

#include <gtest/gtest.h>

TEST(SyncResult, JsonKeepsItsKeyOrder) {
  db::SyncResult r;
  r.changed = 3;
  r.new_mail.push_back({"t1", "Ona <ona@example.lt>", ""});
  nlohmann::ordered_json j = r;
  EXPECT_EQ(j.dump(),
            R"({"changed":3,"new_mail":[{"thread_id":"t1","from":"Ona <ona@example.lt>","subject":""}],"full":false})");
  nlohmann::ordered_json empty = db::SyncResult{};
  EXPECT_EQ(db::to_json(r), j);
  EXPECT_EQ(empty.dump(), R"({"changed":0,"new_mail":[],"full":false})");
}
