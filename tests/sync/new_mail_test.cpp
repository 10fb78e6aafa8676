/*
 * Pins how a notice about new mail is worded and when one appears. A preferences text and a list
 * of messages go into new_mail_notice, which answers with an optional Notice: title, body, an
 * empty third field here, and the thread a click opens. Sender names come from display_name,
 * tested first on its own.
 */
#include "sync/new_mail.h"

#include <gtest/gtest.h>

namespace {

using db::NewMail;
using mailsync::Notice;

// The name is the text before "<", without its quotes and outer blanks. The address stands in only
// when "<" is the very first character; blanks before it give an empty name instead.
TEST(DisplayName, Table) {
  struct Case {
    const char* from;
    const char* name;
  } cases[] = {
      {"Ona Jonaitė <ona@example.lt>", "Ona Jonaitė"},
      {"\"Jonaitis, Jonas\" <jonas@example.lt>", "Jonaitis, Jonas"},
      {"<ona@example.lt>", "ona@example.lt"},
      {"ona@example.lt", "ona@example.lt"},
      {"   <ona@example.lt>", ""},
      {"\xC2\xA0Ona\xE2\x80\x83 <ona@example.lt>", "Ona"},  // NBSP and em space trimmed
      {" ona@example.lt ", " ona@example.lt "},            // no "<": blanks stay
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(mailsync::display_name(c.from), c.name) << c.from;
}

// Only the JSON value false under "notifications" in an object silences the notice. Broken JSON,
// null, 0 and the string "false" leave it on.
TEST(NewMailNotice, PreferencesDecideWhetherToShow) {
  std::vector<db::NewMail> one{{"t1", "Ona <ona@example.lt>", "Labas"}};
  struct Case {
    const char* prefs;
    bool shown;
  } cases[] = {
      {"", true},
      {"{not json", true},
      {"{}", true},
      {R"({"notifications":null})", true},
      {R"({"notifications":"false"})", true},
      {R"({"notifications":0})", true},
      {R"({"notifications":true})", true},
      {R"({"notifications":false})", false},
      {"[false]", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(mailsync::new_mail_notice(c.prefs, one).has_value(), c.shown) << c.prefs;
  }
  // With no messages there is no notice, even though these preferences allow one.
  EXPECT_FALSE(mailsync::new_mail_notice("", {}).has_value());
}

TEST(NewMailNotice, TitlesBodiesAndTheThreadAClickOpens) {
  EXPECT_EQ(mailsync::new_mail_notice("", {{"t", "Ona <o@x.lt>", ""}}), (Notice{"Ona", "(be temos)", "", "t"}));
  // Only an empty subject gets the placeholder; one made of blanks is shown as it stands.
  EXPECT_EQ(mailsync::new_mail_notice("", {{"t", "Ona <o@x.lt>", "  "}}), (Notice{"Ona", "  ", "", "t"}));
  EXPECT_EQ(mailsync::new_mail_notice("", {{"t", "Ona <o@x.lt>", "a"}, {"u", "<p@x.lt>", "b"}}),
            (Notice{"2 nauji laiškai", "Ona, p@x.lt"}));
  // Two answers in one conversation: the click still has one thread to open.
  EXPECT_EQ(mailsync::new_mail_notice("", {{"t", "Ona <o@x.lt>", "a"}, {"t", "<p@x.lt>", "b"}}),
            (Notice{"2 nauji laiškai", "Ona, p@x.lt", "", "t"}));
  std::vector<db::NewMail> five;
  // The letter is both thread id and sender, so five threads differ and the notice names none to
  // open. The body stops after three names.
  for (const char* n : {"A", "B", "C", "D", "E"}) five.push_back({n, std::string(n) + " <a@x.lt>", "s"});
  EXPECT_EQ(mailsync::new_mail_notice("", five), (Notice{"5 nauji laiškai", "A, B, C"}));
}

// The noun follows the last two digits: 21 and 101 take the singular, 22 the plural, while 10, 11
// to 19 and 111 take the genitive.
TEST(NewMailNotice, CountAgreesWithItsNumber) {
  const std::vector<std::pair<size_t, std::string>> cases = {
      {2, "2 nauji laiškai"},      {9, "9 nauji laiškai"},       {10, "10 naujų laiškų"},
      {11, "11 naujų laiškų"},     {19, "19 naujų laiškų"},      {21, "21 naujas laiškas"},
      {22, "22 nauji laiškai"},    {101, "101 naujas laiškas"},  {111, "111 naujų laiškų"},
  };
  for (const auto& [n, title] : cases) {
    std::vector<db::NewMail> mail(n, db::NewMail{"t", "A <a@x.lt>", "s"});
    EXPECT_EQ(mailsync::new_mail_notice("", mail)->title, title) << n;
  }
}

}  // namespace
