// Page messages as the bridge reads them.
#include "web/bridge.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The args text is pasted in unescaped, so a caller can pass malformed or very deep JSON. The
// object built here adds one nesting level around whatever is passed.
std::string invoke_with(const std::string& args) {
  return R"({"token":"t","kind":"invoke","name":"save_prefs","args":)" + args + "}";
}

// Repeats the opener, then the inner text, then the closer: depth 2 with square brackets gives
// [[1]]. An opener may carry a key, as the object case does, so that every level is a valid
// one-member object.
std::string nested(size_t depth, const char* open, const char* close, const std::string& inner = "1") {
  std::string s;
  for (size_t i = 0; i < depth; ++i) s += open;
  s += inner;
  for (size_t i = 0; i < depth; ++i) s += close;
  return s;
}

// Brackets count towards the limit only outside strings. The text case also holds an escaped quote
// followed by a bracket, so a scan that took that quote for the end of the string would miscount.
// The NUL case passes its length of 5 explicitly, because a plain C string would end at the NUL
// and leave an ordinary, acceptable message.
TEST(PageMessage, DeepNestingIsRefusedBeforeItIsRead) {
  struct Case {
    const char* what;
    std::string text;
    bool accepted;
  } cases[] = {
      {"100,000 nested arrays", invoke_with(R"({"prefs":)" + nested(100000, "[", "]") + "}"), false},
      {"100,000 nested objects", invoke_with(nested(100000, R"({"a":)", "}")), false},
      // the message itself is one level
      {"just over the limit", invoke_with(nested(web::kMaxPageNesting, "[", "]")), false},
      {"at the limit", invoke_with(nested(web::kMaxPageNesting - 1, "[", "]")), true},
      {"brackets inside texts", invoke_with(R"({"prefs":")" + std::string(100000, '[') + R"(\"]"})"), true},
      {"a NUL byte, then what the reader would drop", invoke_with("{}") + std::string("\0{{{{", 5), false},
      {"ordinary preferences", invoke_with(R"({"prefs":{"theme":"dark","folders":[["a",{"b":[1]}]]}})"), true},
  };
  for (const auto& c : cases) {
    auto m = web::parse_page_message(c.text);
    EXPECT_EQ(m.ok(), c.accepted) << c.what;
    if (!c.accepted) EXPECT_EQ(m.error(), "Netinkama užklausa") << c.what;
  }
}

}  // namespace

namespace {

// The page may ask for the window's dialogs and its clipboard picture by
// name; any other name is refused.
TEST(PageMessage, DialogNames) {
  for (const auto& [name, accepted] : std::vector<std::pair<std::string, bool>>{
           {"open", true}, {"save", true}, {"images", true}, {"clipboard_image", true}, {"run", false}, {"", false}}) {
    auto m = web::parse_page_message(R"({"token":"t","kind":"dialog","dialog":")" + name + R"(","options":{}})");
    EXPECT_EQ(m.ok(), accepted) << name;
    if (accepted) EXPECT_EQ(m->name, name);
  }
}

// The window's copy of its start travels as an object; anything else is refused.
TEST(PageMessage, StartViewIsAnObject) {
  auto m = web::parse_page_message(R"({"token":"t","kind":"start_view","view":{"markup":"<p>x</p>"}})");
  ASSERT_TRUE(m.ok());
  EXPECT_EQ(m->kind, web::PageMessage::Kind::start_view);
  EXPECT_EQ(m->args["markup"], "<p>x</p>");
  // All three values are valid JSON, so it is their type that gets them refused, not a parse
  // error.
  for (const char* view : {R"("<p>x</p>")", "null", "[]"})
    EXPECT_FALSE(web::parse_page_message(std::string(R"({"token":"t","kind":"start_view","view":)") + view + "}").ok())
        << view;
  EXPECT_FALSE(web::parse_page_message(R"({"token":"t","kind":"start_view"})").ok());
}

}  // namespace
