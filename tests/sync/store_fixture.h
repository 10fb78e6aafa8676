#pragma once
// A fresh mailbox store in a temp folder.
#include <gtest/gtest.h>

#include "db/db.h"
#include "support/temp_dir.h"

namespace testing_support {

inline db::DbPtr open_store(const TempDir& dir, const std::string& name = "box.sqlite3") {
  auto r = db::Db::open(dir / name);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
  return r.ok() ? r.value() : nullptr;
}

}  // namespace testing_support
