#include <gtest/gtest.h>

#include "ai/digest.h"
#include "ai/usage.h"
#include "ai_fixture.h"

namespace {

using aitest::mail;
using app::Json;

constexpr const char* kDigest = "susirašinėjimus (gijos pažymėtos";
constexpr const char* kCategorize = "Tu rūšiuoji el. laiškus";
constexpr const char* kAssign = "Tu skirstai el. laiškus pagal projektus";

class DigestAndSorting : public aitest::AiFeature {};

TEST(DigestDays, ClampedWindow) {
  EXPECT_EQ(ai::digest_days(std::nullopt), 1);
  EXPECT_EQ(ai::digest_days(0), 1);
  EXPECT_EQ(ai::digest_days(-5), 1);
  EXPECT_EQ(ai::digest_days(7), 7);
  EXPECT_EQ(ai::digest_days(100), 31);
}

TEST_F(DigestAndSorting, EmptyWindowTexts) {
  auto one = f.call("daily_digest", Json::object());
  ASSERT_TRUE(one.ok) << one.error;
  EXPECT_EQ(one.value.dump(), Json({{"summary", "Per paskutines 24 val. naujų laiškų nebuvo."},
                                    {"answered", Json::array()}, {"open", Json::array()},
                                    {"dev_tasks", Json::array()}, {"billing", Json::array()}, {"other", ""},
                                    {"threads", 0}})
                                  .dump());
  EXPECT_EQ(f.call("daily_digest", {{"days", 7}}).value["summary"], "Per 7 d. naujų laiškų nebuvo.");
  EXPECT_TRUE(asked().empty());
}

TEST_F(DigestAndSorting, CategoriesInBatches) {
  for (int i = 0; i < 45; ++i) put(mail("m" + std::to_string(i), "t" + std::to_string(i), 1000 + i));
  answer(kCategorize, R"(Štai: {"t44": " Reply ", "t43": "urgent", "kitas": "info"} .)");
  auto a = f.call("categorize_inbox");
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_EQ(a.value, 2);
  EXPECT_EQ(f.state().db()->get("m44").value()->category, "reply");
  EXPECT_EQ(f.state().db()->get("m43").value()->category, "other");
  auto reqs = asked();
  ASSERT_EQ(reqs.size(), 3u);
  auto lines = [](const std::string& s) { return std::count(s.begin(), s.end(), '\n') + 1; };
  EXPECT_EQ(lines(reqs[0].user()), 20);
  EXPECT_EQ(lines(reqs[1].user()), 20);
  EXPECT_EQ(lines(reqs[2].user()), 5);

  // A number value fails the run; the first batch's categories stay written.
  fake.clear_rules();
  fake.clear_requests();
  answer(kCategorize, R"({"t42": "info"})", 1);
  answer(kCategorize, R"({"t20": 2})");
  auto b = f.call("categorize_inbox");
  EXPECT_EQ(b.error.rfind("Nepavyko perskaityti AI atsakymo: ", 0), 0u) << b.error;
  EXPECT_EQ(f.state().db()->get("m42").value()->category, "info");
  fake.clear_rules();
  answer(kCategorize, "be objekto");
  EXPECT_EQ(f.call("categorize_inbox").error, "AI grąžino netinkamą atsakymą rūšiavimui");
}

TEST_F(DigestAndSorting, ProjectsAssignedAndSaved) {
  EXPECT_EQ(f.call("assign_projects", Json::object()).value, 0);  // no project: no call
  auto saved = f.call("save_projects", {{"projects", {{{"name", "Alfa"}}, {{"name", "  "}}, {{"name", "Beta"}, {"description", "d"}}}},
                                        {"reassign", false}});
  ASSERT_TRUE(saved.ok) << saved.error;
  ASSERT_EQ(saved.value.size(), 2u);
  const int64_t alfa = saved.value[0]["id"], beta = saved.value[1]["id"];
  put(mail("x", "tx", 1));
  EXPECT_EQ(f.call("suggest_projects").error, "Per mažai laiškų projektams nustatyti");
  EXPECT_TRUE(asked().empty());
  ASSERT_TRUE(f.state().db()->delete_message("x").ok());
  for (int i = 0; i < 25; ++i) put(mail("m" + std::to_string(i), "t" + std::to_string(i), 1000 + i));
  ASSERT_TRUE(f.call("set_thread_project", {{"threadId", "t0"}, {"projectId", 0}}).ok);
  EXPECT_EQ(f.call("thread_project", {{"threadId", "t0"}}).value, nullptr);

  answer(kAssign, "{\"t24\": \" " + std::to_string(beta) + " \", \"t23\": " + std::to_string(alfa) +
                      ".0, \"t22\": 99, \"t21\": true, \"t20\": " + std::to_string(alfa) + "}");
  auto a = f.call("assign_projects", {{"limit", nullptr}});
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_EQ(a.value, 2);
  EXPECT_EQ(f.call("thread_project", {{"threadId", "t24"}}).value, beta);
  EXPECT_EQ(f.call("thread_project", {{"threadId", "t20"}}).value, alfa);
  EXPECT_EQ(f.call("thread_project", {{"threadId", "t23"}}).value, nullptr);
  auto reqs = asked();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].system().rfind("Tu skirstai el. laiškus pagal projektus. Projektai (id: pavadinimas – aprašymas):\n" +
                                       std::to_string(alfa) + ": Alfa – \n" + std::to_string(beta) + ": Beta – d\n\n",
                                   0),
            0u);
  // Every thread of the batch got a row, so a second run has nothing to send.
  EXPECT_EQ(f.call("assign_projects", {{"limit", 50}}).value, 0);
  EXPECT_EQ(asked().size(), 1u);

  answer("Pasiūlyk 3–10 projektų", R"([{"name": "Gama", "x": 1}, {"name": "   "}, ["Delta", "apie"]])");
  auto s = f.call("suggest_projects");
  ASSERT_TRUE(s.ok) << s.error;
  EXPECT_EQ(s.value.dump(), Json::array({{{"name", "Gama"}, {"description", ""}}, {{"name", "Delta"}, {"description", "apie"}}}).dump());
}

}  // namespace
