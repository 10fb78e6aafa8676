/*
 * Checks the two kinds of summary: one per thread, kept in a cache tied to the thread's newest
 * message, and one line per message, stored with the message. Scripted replies take the model's
 * place, and counting the requests shows whether an answer came from storage or from a new call.
 * Further tests cover how many calls run at once, how much of a reply is stored and what is
 * reported when some or all calls fail.
 */
#include <gtest/gtest.h>

#include "ai/text.h"
#include "ai_fixture.h"

namespace {

using aitest::mail;
using app::Json;

constexpr const char* kThread = "Apibendrink laiškų giją";
constexpr const char* kOneLine = "Parašyk VIENĄ sakinį";

class Summaries : public aitest::AiFeature {
 protected:
  // Unset flags are sent as null rather than false, so the tests also show that null means "not
  // set".
  testing_support::Answer summarize(const char* thread, bool force = false, bool cached_only = false) {
    return f.call("summarize_thread", {{"threadId", thread}, {"force", force ? Json(true) : Json(nullptr)},
                                       {"cachedOnly", cached_only ? Json(true) : Json(nullptr)}});
  }
};

TEST_F(Summaries, ThreadSummaryCacheFollowsTheNewestMessage) {
  put(mail("d1", "t0", 1000, "DRAFT"));
  put(mail("x1", "t0", 2000, "TRASH"));
  // Drafts and deleted messages do not count, so this thread has nothing to summarise, and even a
  // forced call returns null without a request.
  EXPECT_EQ(summarize("t0", true).value, nullptr);
  EXPECT_EQ(summarize("nera").value, nullptr);
  EXPECT_TRUE(asked().empty());

  put(mail("m1", "t1", 1000));
  EXPECT_EQ(summarize("t1", false, true).value, nullptr);
  EXPECT_TRUE(asked().empty());
  // The first reply serves one request and the second the rest, so the text tells which request a
  // summary came from.
  answer(kThread, "Pirma santrauka", 1);
  answer(kThread, "Antra santrauka");
  EXPECT_EQ(summarize("t1").value, "Pirma santrauka");
  EXPECT_EQ(summarize("t1", false, true).value, "Pirma santrauka");
  auto reqs = asked();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].system(), R"(Tu esi el. pašto asistentas, padedantis vartotojui. Apibendrink laiškų giją kalba: lietuvių.
Formatas:
- 1–2 sakiniai: apie ką gija ir kokia dabartinė būsena.
- „Reikia iš tavęs:“ ir punktų sąrašas su konkrečiais veiksmais, terminais, sumomis (jei yra). Jei nieko nereikia – parašyk „Veiksmų nereikia.“
Būk glaustas, nekartok viso teksto.)");
  EXPECT_EQ(reqs[0].json["max_tokens"], 600);

  // A new draft keeps the entry, a new message does not.
  put(mail("d2", "t1", 5000, "DRAFT"));
  EXPECT_EQ(summarize("t1", false, true).value, "Pirma santrauka");
  put(mail("m2", "t1", 6000));
  // The newest message is now m2, so the entry made for m1 no longer fits, and a cache-only call
  // may not make a new one.
  EXPECT_EQ(summarize("t1", false, true).value, nullptr);
  EXPECT_EQ(summarize("t1").value, "Antra santrauka");
  // Force passes over the cache and cachedOnly forbids a request, so together they give null even
  // though a fresh entry exists.
  EXPECT_EQ(summarize("t1", true, true).value, nullptr);
  EXPECT_EQ(summarize("t1", true).value, "Antra santrauka");
  // The three requests are the first summary, the one after m2 and the forced one.
  EXPECT_EQ(asked().size(), 3u);
  EXPECT_EQ(ai::drain_usage()[0].feature, "thread_summary");
}

TEST_F(Summaries, OneLineSummariesStayWithinTheProviderLimit) {
  ASSERT_TRUE(f.state().set("ai_provider", "custom").ok());
  ASSERT_TRUE(f.state().set("custom_base_url", fake.custom_base()).ok());
  ASSERT_TRUE(f.state().set("model", "m").ok());
  for (int i = 0; i < 5; ++i) put(mail("m" + std::to_string(i), "t" + std::to_string(i), 1000 + i));
  put(mail("s", "ts", 1));
  ASSERT_TRUE(f.state().db()->set_summary("s", "").ok());
  // The store keeps an empty summary as an empty string, not as a missing one; the test relies on
  // that difference.
  ASSERT_EQ(f.state().db()->get("s").value()->summary, "");
  fakes::AiRule slow;
  slow.system_contains = kOneLine;
  slow.text = "Santrauka";
  // The delay keeps calls open long enough to overlap; with instant replies the peak measured
  // below could stay at one.
  slow.delay = std::chrono::milliseconds(150);
  fake.add_rule(slow);
  // Eight ids go in, among them an unknown one, a repeat and the message with the empty summary;
  // six pairs come back from six requests.
  auto a = f.call("summarize_messages", {{"ids", {"m0", "m1", "nera", "s", "m2", "m3", "m4", "m0"}}});
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_EQ(a.value.size(), 6u);
  EXPECT_EQ(fake.most_in_flight(), 2);
  EXPECT_EQ(f.state().db()->get("m3").value()->summary, "Santrauka");
  auto reqs = asked();
  ASSERT_EQ(reqs.size(), 6u);
  EXPECT_EQ(reqs[0].system(),
            "Tu esi el. pašto asistentas. Parašyk VIENĄ sakinį (iki 18 žodžių) kalba: lietuvių. Pasakyk, ko nori "
            "siuntėjas arba kas svarbiausia. Jokių įžangų, kabučių ar emoji.");
  // Two start together, so either may arrive first.
  EXPECT_TRUE(reqs[0].user() == "Nuo: Jonas <jonas@pvz.lt>\nTema: Tema m0\n\ntekstas" ||
              reqs[1].user() == "Nuo: Jonas <jonas@pvz.lt>\nTema: Tema m0\n\ntekstas");
}

// A model that answers without end (10 MB here) has only a bounded part of
// its answer stored, and a one-line summary stays on one line.
TEST_F(Summaries, AHugeAnswerIsStoredWithABound) {
  put(mail("m1", "t1", 1000));
  // The first letter takes two bytes in UTF-8, so a limit counted in bytes would give a different
  // length from one counted in characters.
  const std::string huge = "ž\n" + std::string(10 * 1024 * 1024, 'a');
  answer(kThread, huge);
  answer(kOneLine, huge);
  auto s = summarize("t1");
  ASSERT_TRUE(s.ok) << s.error;
  // The letter and the newline take two of the allowed characters, which leaves the limit minus
  // two for the rest. The caller gets the same shortened text that is cached.
  EXPECT_EQ(s.value.get<std::string>(), "ž\n" + std::string(ai::kStoredSummaryChars - 2, 'a'));
  EXPECT_EQ(summarize("t1", false, true).value, s.value);
  ASSERT_TRUE(f.call("summarize_messages", {{"ids", {"m1"}}}).ok);
  // The newline has become a space, one character for another, so the count stays the same.
  EXPECT_EQ(f.state().db()->get("m1").value()->summary, "ž " + std::string(ai::kStoredOneLineChars - 2, 'a'));
}

TEST_F(Summaries, OneLineFailures) {
  for (int i = 0; i < 3; ++i) put(mail("m" + std::to_string(i), "t" + std::to_string(i), 1000 + i));
  fakes::AiRule ok;
  ok.user_contains = "Tema m1";
  ok.text = "Gerai";
  // This rule has to come before the failing one, which matches the same system prompt and would
  // otherwise answer for m1 too.
  fake.add_rule(ok);
  fail(kOneLine);
  auto some = f.call("summarize_messages", {{"ids", {"m0", "m1", "m2"}}});
  ASSERT_TRUE(some.ok) << some.error;
  // Failed messages are left out as long as one succeeds; the error is reported only when none
  // does, as in the next call.
  EXPECT_EQ(some.value, Json::array({Json::array({"m1", "Gerai"})}));
  auto all = f.call("summarize_messages", {{"ids", {"m0", "m2"}}});
  EXPECT_FALSE(all.ok);
  EXPECT_NE(all.error.find("Sugedo"), std::string::npos) << all.error;
  EXPECT_EQ(f.call("summarize_messages", {{"ids", Json::array()}}).value, Json::array());
  no_key();
  // The key is checked before the list is looked at, so even an empty list fails without one.
  EXPECT_EQ(f.call("summarize_messages", {{"ids", Json::array()}}).error, aitest::kNoKey);
}

}  // namespace
