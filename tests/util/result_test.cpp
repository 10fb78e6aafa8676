/*
 * Checks that Result and Status carry a value or an error message, that TB_ASSIGN and TB_TRY hand
 * an error on unchanged, and that util::fmt fills its placeholders in order.
 */
#include <gtest/gtest.h>

#include <memory>

#include "util/fmt.h"
#include "util/result.h"

namespace {

Result<int> parse_positive(int x) {
  if (x <= 0) return err(util::fmt("Klaida: {} nėra teigiamas", x));
  return x;
}

Result<int> doubled(int x) {
  // On an error this returns from doubled at once, so -1 is not multiplied.
  TB_ASSIGN(int v, parse_positive(x));
  return v * 2;
}

Status check(int x) {
  TB_TRY(parse_positive(x));
  return ok();
}

TEST(Result, CarriesValueOrMessageThroughPropagation) {
  EXPECT_EQ(*doubled(4), 8);
  auto bad = doubled(-1);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "Klaida: -1 nėra teigiamas");
  EXPECT_TRUE(check(1).ok());
  EXPECT_EQ(check(0).error(), "Klaida: 0 nėra teigiamas");
}

TEST(Result, HoldsMoveOnlyValues) {
  Result<std::unique_ptr<int>> r(std::make_unique<int>(7));
  // A unique_ptr can't be copied, so it is moved out of an rvalue Result.
  auto p = std::move(r).value();
  EXPECT_EQ(*p, 7);
}

TEST(Fmt, FillsPlaceholdersInOrderAndKeepsExtraText) {
  EXPECT_EQ(util::fmt("invalid args `{}` for command `{}`: {}", "id", "switch_account", "x"),
            "invalid args `id` for command `switch_account`: x");
  EXPECT_EQ(util::fmt("no placeholders"), "no placeholders");
  EXPECT_EQ(util::fmt("{} and {}", 1), "1 and {}");
}

}  // namespace
