/*
 * Exercises the ask_mail command from question to cited answer. A question normally causes two AI
 * requests: one for a search plan, then one that answers from the messages found. The tests script
 * both replies, seed one or more mailboxes, and check the prompts sent, the numbering of excerpts,
 * the sources returned and the count in "searched". Others cover Gmail searching, missing results
 * and errors.
 */
#include <gtest/gtest.h>

#include "ai/local_time.h"
#include "ai_fixture.h"

namespace {

using aitest::mail;
using app::Json;

// Fragments of the two system prompts, used to tell the planning request from the answering one.
// If a prompt's wording changes, these must still match it.
constexpr const char* kPlan = "paieškos planą";
constexpr const char* kAnswer = "Atsakyk į klausimą remdamasis TIK";

// Each call sends a history, an empty list by default.
class AskMail : public aitest::AiFeature {
 protected:
  testing_support::Answer ask(const std::string& q, Json history = Json::array()) {
    return f.call("ask_mail", {{"question", q}, {"history", history}});
  }
};

TEST_F(AskMail, PromptsAndExcerptsAsSent) {
  // The second line of the body is quoted text, marked with ">", and must not reach the excerpt
  // checked below.
  put(mail("m1", "t1", 1'772'000'000'000, "INBOX", "Kaina", "Kaina bus 100 eurų.\n> senas"));
  ASSERT_TRUE(f.state().set("user_name", "Ona").ok());
  // The plan is wrapped in extra words to show that the JSON is picked out of the reply.
  answer(kPlan, "Planas: {\"keywords\": [\"kain*\"], \"gmail_query\": \"\", \"projects\": []} gerai");
  answer(kAnswer, "**Kaina** 100 eurų [1].");
  auto a = ask("  Kokia kaina?  ");
  ASSERT_TRUE(a.ok) << a.error;
  // The Markdown stars are stripped, while the citation mark stays.
  EXPECT_EQ(a.value["answer"], "Kaina 100 eurų [1].");
  EXPECT_EQ(a.value["searched"], 1);
  ASSERT_EQ(a.value["sources"].size(), 1u);
  EXPECT_EQ(a.value["sources"][0].dump(),
            Json({{"n", 1}, {"account_id", "main"}, {"account_email", ""}, {"thread_id", "t1"}, {"subject", "Kaina"},
                  {"from", "Jonas <jonas@pvz.lt>"}, {"date_ms", 1'772'000'000'000}})
                .dump());

  auto reqs = asked();
  // One request plans and one answers, in that order.
  ASSERT_EQ(reqs.size(), 2u);
  const std::string today = ai::today();
  EXPECT_EQ(reqs[0].system(),
            "Tu padedi rasti informaciją vartotojo el. pašte. Šiandien " + today + ".\n" +
                R"(Iš klausimo sudaryk paieškos planą ir grąžink TIK JSON:
{"keywords": [...], "gmail_query": "...", "projects": [...]}
- keywords: 3–10 paieškos žodžių. Lietuviškiems žodžiams rašyk ŠAKNĮ be galūnės su žvaigždute (pvz. „susitikimą“ → „susitik*“, „kainos“ → „kain*“, „sutarties“ → „sutart*“). Vardus, įmones, el. pašto adresus, skaičius rašyk kaip yra. Pridėk sinonimų ir angliškų atitikmenų, jei tikėtina.
- gmail_query: Gmail paieškos užklausa (pvz. „from:jonas kaina“, „subject:sutartis after:2026/09/01“) arba tuščia.
- projects: projektų ID iš sąrašo, jei klausimas apie juos (gali būti tuščias).
Projektai:
(nėra))");
  EXPECT_EQ(reqs[0].user(), "Klausimas: Kokia kaina?");
  EXPECT_EQ(reqs[0].json["max_tokens"], 400);
  EXPECT_EQ(reqs[1].system(), "Tu esi Ona asmeninis pašto asistentas. Šiandien " + today + ".\n" +
                                  R"(Atsakyk į klausimą remdamasis TIK pateiktais laiškais.
- Prie kiekvieno teiginio nurodyk šaltinį laužtiniuose skliaustuose, pvz. [2] arba [1][4].
- Jei laiškai prieštarauja – remkis naujausiu ir paminėk, kad anksčiau buvo kitaip.
- Jei atsakymo laiškuose nėra – taip ir pasakyk ir pasiūlyk, ko dar paklausti ar ieškoti. Neišgalvok.
- Atsakyk lietuvių kalba, glaustai: pirmiausia tiesioginis atsakymas, po to svarbiausios detalės (datos, sumos, kas ką pažadėjo). Paprastas tekstas, sąrašams – brūkšneliai, be Markdown.)");
  // The time is formatted with the application's own function, so the expected text holds in any
  // time zone. The blank lines before the question are part of the exact prompt.
  EXPECT_EQ(reqs[1].user(), "Laiškai:\n[1] " + ai::local_time(1'772'000'000'000, "%Y-%m-%d %H:%M") +
                                " | Nuo: Jonas <jonas@pvz.lt> | Kam: as@pvz.lt | Tema: Kaina\n" +
                                "Kaina bus 100 eurų.\n\n\n\nKlausimas: Kokia kaina?");
  EXPECT_EQ(reqs[1].json["max_tokens"], 1500);
  // One usage record for each of the two requests, both drained here.
  auto usage = ai::drain_usage();
  ASSERT_EQ(usage.size(), 2u);
  EXPECT_EQ(usage[0].feature, "ask");
}

TEST_F(AskMail, NumbersByDateMarksOtherMailboxAndCites) {
  // Three hits of one thread found newest first are numbered oldest first.
  put(mail("c", "t1", 3'000'000, "INBOX", "Sutartis", "sutartis trečia"));
  // Stored out of date order on purpose, so that the numbering cannot simply follow insertion.
  put(mail("a", "t1", 1'000'000, "INBOX", "Sutartis", "sutartis pirma"));
  put(mail("b", "t1", 2'000'000, "INBOX", "Sutartis", "sutartis antra"));
  auto other = f.add_gmail("kitas@pvz.lt");
  auto store = f.state().open_db(other);
  ASSERT_TRUE(store.ok());
  ASSERT_TRUE((*store)->upsert(mail("x", "tx", 500, "INBOX", "Kita", "sutartis kitur")).ok());

  // An empty plan names no keywords, so the search falls back to the question's own words.
  answer(kPlan, "{}");
  // The repeated [3] counts once, and [0], [25] and [x] name no excerpt and are ignored. That
  // leaves 3 and 1, listed in order of first mention.
  answer(kAnswer, "Pasirašyta [3], anksčiau [1] ir dar [3]; ne [0], [25], [x].");
  auto a = ask("sutartis");
  ASSERT_TRUE(a.ok) << a.error;
  // Three messages from the active mailbox and one from the other.
  EXPECT_EQ(a.value["searched"], 4);
  ASSERT_EQ(a.value["sources"].size(), 2u);
  EXPECT_EQ(a.value["sources"][0]["n"], 3);
  EXPECT_EQ(a.value["sources"][0]["thread_id"], "t1");
  EXPECT_EQ(a.value["sources"][0]["date_ms"], 3'000'000);
  EXPECT_EQ(a.value["sources"][1]["n"], 1);
  EXPECT_EQ(a.value["sources"][1]["date_ms"], 1'000'000);

  const std::string user = asked()[1].user();
  const auto p1 = user.find("sutartis pirma"), p2 = user.find("sutartis antra"), p3 = user.find("sutartis trečia");
  ASSERT_NE(p1, std::string::npos);
  EXPECT_LT(p1, p2);
  EXPECT_LT(p2, p3);
  EXPECT_NE(user.find("| Tema: Kita | Dėžutė: kitas@pvz.lt\nsutartis kitur"), std::string::npos) << user;
  // Excerpts from the active mailbox carry no mailbox label.
  EXPECT_EQ(user.find("Tema: Sutartis | Dėžutė"), std::string::npos);

  // No marks in the answer: the first five sources.
  fake.clear_rules();
  answer(kPlan, "{}");
  answer(kAnswer, "Nieko nenurodau.");
  auto b = ask("sutartis");
  // There are just four excerpts, fewer than the limit of five, so each becomes a source. The
  // other mailbox's message comes last although its date, 500, is the earliest: dates order the
  // messages within a mailbox here, not across the two.
  ASSERT_EQ(b.value["sources"].size(), 4u);
  EXPECT_EQ(b.value["sources"][3]["account_id"], other.id);
  EXPECT_EQ(b.value["sources"][3]["account_email"], "kitas@pvz.lt");
}

TEST_F(AskMail, HistoryPlanProjectsAndFallback) {
  put(mail("m1", "t1", 1000, "INBOX", "Projektas", "dirbame su Alfa"));
  ASSERT_TRUE(f.state().db()->save_projects({{0, "Alfa", "klientas", 0}}, false).ok());
  // The project was saved with id 0, so its real id is read back for use in the prompt and the
  // plan.
  auto projects = f.state().db()->projects();
  ASSERT_TRUE(projects.ok());
  const int64_t id = (*projects)[0].id;
  ASSERT_TRUE(f.state().db()->set_thread_project("t1", id, true).ok());

  // A wrong-typed plan is dropped whole, so the project is not searched and
  // only the question's words are.
  answer(kPlan, R"({"keywords": ["niekas"], "projects": ["1"]})", 1);
  answer(kAnswer, "Ats [1]");
  Json history = Json::array();
  // Six turns go in, but the prompt keeps the last four, K3 to K6. The third answer is 2000
  // letters long and is cut to 800.
  for (int i = 1; i <= 6; ++i) history.push_back({{"q", "K" + std::to_string(i)}, {"a", std::string(i == 3 ? 2000 : 2, 'a')}});
  auto a = ask("zzzz", history);
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_EQ(a.value["answer"], "Laiškuose nieko susijusio neradau. Pabandyk paklausti kitaip – pvz. paminėk žmogaus vardą, įmonę ar laiško temą.");
  EXPECT_EQ(a.value["sources"], Json::array());
  EXPECT_EQ(a.value["searched"], 0);
  auto reqs = asked();
  // With nothing found, the fixed reply is returned and no answering request is made.
  ASSERT_EQ(reqs.size(), 1u);
  const std::string expected_history = "Klausimas: K3\nAtsakymas: " + std::string(800, 'a') +
                                       "\n\nKlausimas: K4\nAtsakymas: aa\n\nKlausimas: K5\nAtsakymas: aa\n\n"
                                       "Klausimas: K6\nAtsakymas: aa";
  EXPECT_EQ(reqs[0].user(), "Ankstesnis pokalbis:\n" + expected_history + "\n\nNaujas klausimas: zzzz");
  EXPECT_NE(reqs[0].system().find("Projektai:\n" + std::to_string(id) + ": Alfa – klientas"), std::string::npos);

  // A readable plan naming the project (and one that does not exist) finds
  // the thread through it; an extra key is fine.
  fake.clear_requests();
  // The id 999 belongs to no project and is passed over without spoiling the plan. With no
  // keywords and a question that matches nothing, the thread can be found only through its
  // project.
  answer(kPlan, R"({"keywords": [], "projects": [)" + std::to_string(id) + R"(, 999], "reason": "x"})", 1);
  auto b = ask("zzzz", history);
  ASSERT_TRUE(b.ok) << b.error;
  EXPECT_EQ(b.value["searched"], 1);
  reqs = asked();
  ASSERT_EQ(reqs.size(), 2u);
  // Searching backwards from position 0 can match only there, so this tests that the prompt begins
  // with the history and then the mail.
  EXPECT_EQ(reqs[1].user().rfind("Ankstesnis pokalbis:\n" + expected_history + "\n\nLaiškai:\n[1] ", 0), 0u);
}

TEST_F(AskMail, GmailGroupFetchesAndMergesOnce) {
  sign_in("ona@pvz.lt");
  const std::string gid = google.add_message(
      "ona@pvz.lt",
      "From: Jonas <jonas@pvz.lt>\r\nTo: ona@pvz.lt\r\nSubject: Sutartis\r\nDate: Mon, 1 Jan 2024 10:00:00 +0200\r\n"
      "Message-ID: <g1@pvz.lt>\r\n\r\nSutartis pasirašyta vakar.\r\n",
      {"INBOX"}, "", 1'700'000'000'000);
  // The spaces around the query are deliberate: the request checked below must carry it trimmed,
  // with q= directly followed by the word.
  const std::string plan = R"({"keywords": ["sutart*"], "gmail_query": " sutartis "})";
  answer(kPlan, plan);
  answer(kAnswer, "Pasirašyta [1].");

  // Gmail finds the message, it is fetched into the store, and the local
  // search then finds it too: counted twice, merged once.
  auto a = ask("Ar pasirašyta sutartis?");
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_EQ(a.value["searched"], 2);
  ASSERT_EQ(a.value["sources"].size(), 1u);
  EXPECT_EQ(a.value["sources"][0]["subject"], "Sutartis");
  EXPECT_EQ(a.value["sources"][0]["account_email"], "ona@pvz.lt");
  // The message was not in the local store at the start, so finding it there shows that the Gmail
  // result was saved.
  EXPECT_TRUE(f.state().db()->get(gid).value().has_value());
  auto listed = google.requests_to("/messages");
  ASSERT_FALSE(listed.empty());
  EXPECT_NE(listed[0].target.find("q=sutartis"), std::string::npos) << listed[0].target;
  EXPECT_NE(listed[0].target.find("maxResults=15"), std::string::npos) << listed[0].target;
  const std::string user = asked()[1].user();
  // A second excerpt number would mean the same message was sent twice.
  EXPECT_EQ(user.find("[2]"), std::string::npos) << user;

  // A blank query and an IMAP mailbox ask Gmail nothing.
  fake.clear_rules();
  answer(kPlan, R"({"keywords": ["sutart*"], "gmail_query": "  "})");
  answer(kAnswer, "Taip [1].");
  // Clearing the log makes the empty check below speak for this question alone.
  google.clear_requests();
  ASSERT_TRUE(ask("sutartis").ok);
  EXPECT_TRUE(google.requests().empty());

  fake.clear_rules();
  answer(kPlan, plan);
  answer(kAnswer, "Taip [1].");
  auto imap = f.add_imap("ona@imone.lt");
  // The plan still holds a Gmail query, but the active mailbox is now IMAP, so the query goes
  // unused.
  ASSERT_TRUE(f.call("switch_account", {{"id", imap.id}}).ok);
  auto b = ask("sutartis");
  ASSERT_TRUE(b.ok) << b.error;
  EXPECT_TRUE(google.requests().empty());
  // The Gmail mailbox is now another mailbox and is searched as one.
  EXPECT_EQ(b.value["searched"], 1);
  EXPECT_EQ(b.value["sources"][0]["account_id"], "main");
}

TEST_F(AskMail, BlankQuestionAndConfigurationErrors) {
  // A question of white space is refused before any AI request is made.
  EXPECT_EQ(ask(" \n\t ").error, "Įrašyk klausimą");
  EXPECT_TRUE(asked().empty());
  no_key();
  EXPECT_EQ(ask("kas?").error, aitest::kNoKey);
  EXPECT_TRUE(asked().empty());
  EXPECT_NE(f.call("ask_mail", {{"question", "x"}, {"history", Json::array({{{"q", "a"}}})}}).error.find("a"),
            std::string::npos);
  // The key is still missing here, yet the error concerns the argument's type, so the arguments
  // are decoded before the key is checked.
  EXPECT_NE(f.call("ask_mail", {{"question", "x"}, {"history", Json::array({1})}}).error.find("struct AskTurn"),
            std::string::npos);
}

// The planning step succeeds and the word "kaina" finds the stored mail, so the failure comes from
// the answering request. Its message must reach the caller rather than the reply for no results.
TEST_F(AskMail, AnswerFailureIsTheError) {
  put(mail("m1", "t1", 1000, "INBOX", "Kaina", "kaina"));
  answer(kPlan, "{}");
  fail(kAnswer);
  auto a = ask("kaina");
  EXPECT_FALSE(a.ok);
  EXPECT_NE(a.error.find("Sugedo"), std::string::npos) << a.error;
}

}  // namespace
