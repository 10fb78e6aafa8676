/*
 * Feeds fixed strings and values to the functions that turn questions and model replies into data,
 * with no application, store or network. The tables pair an input with its exact result, and
 * SCOPED_TRACE names the failing row. The readers differ in how strict they are: the JSON ones
 * refuse wrong types and repeated keys, while those for marks, citations, letters and project ids
 * fall back to nothing, zero or the unchanged text. The search tests cover the step after that,
 * where hits from several groups become one short list.
 */
#include <gtest/gtest.h>

#include "ai/ask.h"
#include "ai/readers.h"
#include "ai/sorting.h"

namespace {

using Words = std::vector<std::string>;

TEST(FallbackKeywords, SplitsLowersDropsAndShortens) {
  struct Case {
    const char* question;
    Words words;
  } cases[] = {
      {"Kokią kainą sutarėme su Petraičiu?", {"kainą", "sutarė*", "petraič*"}},
      {"Kada sutarėm dėl sutarties.pasirašymo 2026 metais?", {"sutarties.pasirašymo", "2026", "metais"}},
      {"Nr. 5", {}},
      {"...Sutartis... jonas@pvz.lt", {"sutart*", "jonas@pvz.lt"}},
      {"alpha bravo charlie deltas echoes foxtrot golfer hotel indigo juliet kilos",
       {"alpha", "bravo", "charl*", "deltas", "echoes", "foxtr*", "golfer", "hotel"}},
      {"ABCDEFG1 abcdefgh", {"abcdefg1", "abcdef*"}},
      {"", {}},
  };
  // Words are lowered and stripped of outer punctuation; short and common ones are dropped. A word
  // of seven or more letters loses its last two and gets a star, so "charlie" becomes "charl*"
  // while "deltas" stays whole. A digit, dot or @ inside keeps a word uncut, as in "abcdefg1". The
  // list stops at eight words, which is why "indigo" is missing.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.question);
    EXPECT_EQ(ai::fallback_keywords(c.question), c.words);
  }
}

TEST(AskPlanReader, StrictAboutTypesAndDuplicates) {
  auto plan = ai::read_ask_plan(R"({"keywords": ["kain*", "Jonas"], "gmail_query": "from:jonas", "projects": [3, 7],
                                    "reason": {"any": [1]}})");
  // The unknown key "reason" is ignored whatever it holds.
  ASSERT_TRUE(plan.ok()) << plan.error();
  EXPECT_EQ(plan->keywords, (Words{"kain*", "Jonas"}));
  EXPECT_EQ(plan->gmail_query, "from:jonas");
  EXPECT_EQ(plan->projects, (std::vector<int64_t>{3, 7}));
  // Missing fields keep their defaults, so an empty object is a valid plan.
  EXPECT_EQ(ai::read_ask_plan("{}").value(), ai::AskPlan{});

  // The large id is above the int64_t range and would turn negative if it were cast. The repeated
  // key needs its own check, because an ordinary nlohmann parse keeps the last value without
  // complaint.
  for (const char* bad : {R"({"projects": ["3"]})", R"({"gmail_query": null})", R"({"keywords": "kaina"})",
                          R"({"keywords": [1]})", R"({"projects": [1.5]})", R"({"projects": [18446744073709551615]})",
                          R"({"gmail_query": "a", "gmail_query": "b"})", R"([1])", R"({"keywords": [)"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(ai::read_ask_plan(bad).ok());
  }
  EXPECT_NE(ai::read_ask_plan("[]").error().find("struct AskPlan"), std::string::npos);
}

TEST(DigestReader, FieldsItemsAndErrors) {
  auto d = ai::read_digest(R"({"summary": "S", "open": [{"t": "T1", "text": "x", "amount": " 5 EUR ", "z": 1}],
                              "other": "o", "extra": null})");
  ASSERT_TRUE(d.ok()) << d.error();
  EXPECT_EQ(d->summary, "S");
  ASSERT_EQ(d->open.size(), 1u);
  // The amount keeps its spaces here, so trimming is left to the code that uses the item.
  EXPECT_EQ(d->open[0], (ai::DigestItem{"T1", "x", " 5 EUR "}));
  EXPECT_TRUE(d->answered.empty());
  EXPECT_EQ(d->other, "o");

  // Leaving the amount out is fine, but null is not text and fails the whole digest, not just the
  // item.
  EXPECT_NE(ai::read_digest(R"({"billing": [{"t": "T1", "text": "x", "amount": null}]})").error().find("a string"),
            std::string::npos);
  EXPECT_NE(ai::read_digest(R"({"open": [5]})").error().find("struct DigestItem"), std::string::npos);
  EXPECT_NE(ai::read_digest(R"("x")").error().find("struct DigestAi"), std::string::npos);
  EXPECT_FALSE(ai::read_digest(R"({"open": [{"t": "T1", "t": "T2"}]})").ok());
  EXPECT_FALSE(ai::read_digest(R"({"summary": 1})").ok());
  EXPECT_FALSE(ai::read_digest(R"({"open": {}})").ok());
  // Duplicates are judged per object: the same key in two items is fine.
  EXPECT_TRUE(ai::read_digest(R"({"open": [{"t": "T1"}, {"t": "T2"}]})").ok());
  // The brackets are balanced, so it is the nesting depth of 100 that gets this refused.
  std::string deep(100, '[');
  EXPECT_FALSE(ai::parse_strict(deep + std::string(100, ']')).ok());
}

TEST(DigestMarks, NameAThreadNumber) {
  struct Case {
    const char* mark;
    std::optional<uint64_t> n;
  } cases[] = {{"T3", 3},     {"t3", 3},           {"tT3", 3},           {" T3 ", 3},
               {"3", 3},      {"+3", 3},           {"T03", 3},           {"T0", 0},
               {"T", {}},     {"T-3", {}},         {"T3a", {}},          {"T 3", {}},
               {"", {}},      {"T+", {}},          {"T99999999999999999999", {}}};
  // Outer spaces, any run of leading T letters and one plus sign are skipped; the rest must be
  // digits alone. Zero is read as a number like the others, while the twenty nines exceed uint64_t
  // and give nothing.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mark);
    EXPECT_EQ(ai::thread_mark(c.mark), c.n);
  }
}

TEST(ParseCompose, SubjectLineAndBody) {
  using P = std::pair<std::string, std::string>;
  struct Case {
    const char* answer;
    P out;
  } cases[] = {
      {"TEMA:  Susitikimas \n---\n Sveiki,\nlaukiu. ", {"Susitikimas", "Sveiki,\nlaukiu."}},
      {"TEMA: A\n-----\nB", {"A", "--\nB"}},
      {"Tema: A\n---\nB", {"", "Tema: A\n---\nB"}},
      {"TEMA: A be skirtuko", {"", "TEMA: A be skirtuko"}},
      {"TEMA:", {"", "TEMA:"}},
      {" TEMA: A\n---\nB", {"", " TEMA: A\n---\nB"}},
  };
  // A subject is taken only when the answer starts with exactly "TEMA:" and a line of dashes
  // follows. Otherwise the subject is empty and the whole answer, spaces included, becomes the
  // body. Only three dashes are consumed, so five leave "--" at the top of the body.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    EXPECT_EQ(ai::parse_compose(c.answer), c.out);
  }
}

ai::HitRecord hit(const char* account, const char* id, const char* thread, int64_t date = 0) {
  ai::HitRecord r;
  r.account_id = account;
  r.hit.id = id;
  r.hit.thread_id = thread;
  r.hit.internal_date = date;
  return r;
}

// Flattens hits to "account:id", so that order and mailbox can be compared in one go.
std::vector<std::string> ids(const std::vector<ai::HitRecord>& v) {
  std::vector<std::string> out;
  for (const auto& r : v) out.push_back(r.account_id + ":" + r.hit.id);
  return out;
}

TEST(MergeHits, InterleavesDeduplicatesAndCaps) {
  // Two groups take turns; a message found twice is kept at its first place.
  EXPECT_EQ(ids(ai::merge_hits({{hit("a", "1", "t1"), hit("a", "2", "t2")}, {hit("a", "1", "t1"), hit("a", "3", "t3")}})),
            (Words{"a:1", "a:3", "a:2"}));
  // The same id in another mailbox is another message.
  EXPECT_EQ(ids(ai::merge_hits({{hit("a", "1", "t")}, {hit("b", "1", "t")}})), (Words{"a:1", "b:1"}));

  std::vector<ai::HitRecord> one_thread;
  for (int i = 0; i < 5; ++i) one_thread.push_back(hit("a", std::to_string(i).c_str(), "t"));
  // One thread may fill at most three places, so it cannot crowd out the others.
  EXPECT_EQ(ai::merge_hits({one_thread}).size(), 3u);

  std::vector<ai::HitRecord> many;
  // Each hit has its own thread here, so only the overall limit of 24 applies.
  for (int i = 0; i < 30; ++i) many.push_back(hit("a", std::to_string(i).c_str(), std::to_string(i).c_str()));
  auto merged = ai::merge_hits({many});
  ASSERT_EQ(merged.size(), 24u);
  EXPECT_EQ(merged.back().hit.id, "23");
}

TEST(CitedNumbers, FirstDigitsAfterEachBracket) {
  // Numbers keep the order of first mention and appear once. Zero and 25 fall outside 1 to 24, and
  // "[2, 4]" gives only the 2.
  EXPECT_EQ(ai::cited_numbers("A [3], B [1][3] ir [0], [25], [x], [2, 4]", 24), (std::vector<uint64_t>{3, 1, 2}));
  // Digits too long for the number type are skipped, and the upper limit itself is allowed.
  EXPECT_EQ(ai::cited_numbers("[99999999999999999999999] [24]", 24), (std::vector<uint64_t>{24}));
  EXPECT_TRUE(ai::cited_numbers("be nuorodų", 5).empty());
}

TEST(ProjectValue, OnlyWholeNumbersOfKnownProjects) {
  const std::vector<db::Project> projects = {{3, "A", "", 0}, {5, "B", "", 0}};
  struct Case {
    nlohmann::json v;
    int64_t id;
  } cases[] = {{3, 3},     {" 3 ", 3},   {"+5", 5},       {3.0, 0},   {99, 0},       {nullptr, 0},
               {true, 0},  {"3a", 0},    {"", 0},         {-3, 0},    {{3}, 0},      {nlohmann::json::object(), 0},
               {1e3, 0},   {"99", 0},    {18446744073709551615u, 0}};
  // The result 0 means no project. Numbers stored as floating point are refused even when whole,
  // like 3.0 and 1e3, whereas text such as " 3 " or "+5" is read as an integer. The largest
  // unsigned value must not wrap into a negative id.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.v.dump());
    EXPECT_EQ(ai::project_value(c.v, projects), c.id);
  }
}

}  // namespace
