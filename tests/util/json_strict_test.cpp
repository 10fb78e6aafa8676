// The strict reader and the nesting check, on the texts where they could
// disagree with each other or with the plain parser.
#include "util/json_strict.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(StrictJson, ReadsOnlyWholeWellFormedText) {
  using namespace std::string_literals;
  struct Case {
    const char* what;
    std::string text;
    bool ok;
  } cases[] = {
      {"an object", R"({"a":[1,{"b":"x"}]})", true},
      {"a member given twice", R"({"a":1,"a":2})", false},
      {"a member twice, deeper down", R"({"a":{"b":1,"b":1}})", false},
      {"the same name in two objects", R"([{"a":1},{"a":2}])", true},
      {"text after the value", R"({"a":1} x)", false},
      {"a NUL and then more", "8\0{{{{"s, false},
      {"a NUL inside a text", "\"a\0b\""s, false},
      {"an escaped NUL", R"("a\u0000b")", true},
      {"at the depth", std::string(16, '[') + std::string(16, ']'), true},
      {"one deeper", std::string(17, '[') + std::string(17, ']'), false},
  };
  for (const auto& c : cases) {
    auto r = util::parse_json_strict(c.text, 16);
    EXPECT_EQ(r.ok(), c.ok) << c.what;
    // What the strict reader takes, the nesting check lets through too.
    if (r.ok()) EXPECT_TRUE(util::json_nesting_within(c.text, 16)) << c.what;
  }
}

}  // namespace
