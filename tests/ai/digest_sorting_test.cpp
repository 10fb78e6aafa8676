/*
 * Drives the digest, categorising and project commands against a scripted model. Tests put
 * messages in the store, register a reply for prompts containing a given phrase, call the command,
 * and compare its result, the stored rows and the exact prompt text. Threads go to the model under
 * short marks or ids, and the replies are mapped back to stored threads, so much of the checking
 * is about what happens to odd or unknown marks. Among replies that match the same prompt, the one
 * registered earlier is used first until its count runs out, so tests clear the rules before they
 * script a new reply.
 */
#include <gtest/gtest.h>

#include <limits>
#include <sqlite3.h>

#include "ai/digest.h"
#include "ai/local_time.h"
#include "ai/usage.h"
#include "ai_fixture.h"

namespace {

using aitest::mail;
using app::Json;

// Phrases from the three system prompts; each picks the requests a scripted reply belongs to.
constexpr const char* kDigest = "susirašinėjimus (gijos pažymėtos";
constexpr const char* kCategorize = "Tu rūšiuoji el. laiškus";
constexpr const char* kAssign = "Tu skirstai el. laiškus pagal projektus";

class DigestAndSorting : public aitest::AiFeature {
 protected:
  // Runs one statement on the active store's file through a second connection.
  void sql(const std::string& statement) {
    sqlite3* c = nullptr;
    ASSERT_EQ(sqlite3_open((f.dir() / f.state().account().db_file).c_str(), &c), SQLITE_OK);
    // The application holds its own connection to the same file, so this one waits up to five
    // seconds for a lock instead of failing at once.
    sqlite3_busy_timeout(c, 5000);
    const int rc = sqlite3_exec(c, statement.c_str(), nullptr, nullptr, nullptr);
    EXPECT_EQ(rc, SQLITE_OK) << sqlite3_errmsg(c);
    sqlite3_close(c);
  }
};

// A missing count means one day, and other values are held within 1 to 31, so -5 gives 1 and 100
// gives 31.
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
  // Comparing the dumped text is stricter than comparing values: nlohmann treats 0 and 0.0 as
  // equal, while their text differs.
  EXPECT_EQ(one.value.dump(), Json({{"summary", "Per paskutines 24 val. naujų laiškų nebuvo."},
                                    {"answered", Json::array()}, {"open", Json::array()},
                                    {"dev_tasks", Json::array()}, {"billing", Json::array()}, {"other", ""},
                                    {"threads", 0}})
                                  .dump());
  EXPECT_EQ(f.call("daily_digest", {{"days", 7}}).value["summary"], "Per 7 d. naujų laiškų nebuvo.");
  // With no mail in the window the text is fixed and the model is not asked.
  EXPECT_TRUE(asked().empty());
}

TEST_F(DigestAndSorting, ThreadTextNumbersAndMappedItems) {
  const int64_t now = ai::now_ms();
  ASSERT_TRUE(f.state().set("account_email", "Ona@Pvz.lt").ok());
  // t1 is the newest thread, t2 cannot be read, t3 has a draft, six kept
  // messages and a project.
  put(mail("a1", "t1", now - 1'000, "INBOX", "Pirma", "Sveiki"));
  put(mail("b1", "t2", now - 2'000, "INBOX", "Antra", "x"));
  put(mail("c0", "t3", now - 90'000, "DRAFT", "Juodraštis", "neturi matytis"));
  // The dates run from now - 89,000 for c1 to now - 84,000 for c6. The prompt expected below
  // starts at now - 87,000, so only the last four, c3 to c6, are quoted, while the subject still
  // comes from c1.
  for (int i = 1; i <= 6; ++i) {
    auto m = mail("c" + std::to_string(i), "t3", now - 90'000 + i * 1'000, "INBOX", i == 1 ? "Trečia" : "Re: Trečia",
                  "laiškas " + std::to_string(i));
    // Either sign is enough to show the author as "AŠ": the SENT label here, or the account's own
    // address on the next message.
    if (i == 4) m.labels = "SENT";
    if (i == 5) m.from_addr = "Ona <ona@pvz.lt>";
    if (i == 6) m.body_text = std::string(1'000, 'z');
    put(m);
  }
  ASSERT_TRUE(f.state().db()->save_projects({{0, "Alfa", "", 0}}, false).ok());
  // The project was saved with id 0 and gets its real id from the store, so the id is read back
  // before use.
  ASSERT_TRUE(f.state().db()->set_thread_project("t3", f.state().db()->projects().value()[0].id, true).ok());
  // A blob in a text column makes this row unreadable, while the thread itself still shows up in
  // the list.
  sql("UPDATE messages SET snippet = x'00' WHERE id = 'b1'");

  // Text around the JSON is ignored. Marks match after trimming and in either case, so " t3 "
  // finds T3. An item whose text is blank is dropped, while one with an empty or unknown mark,
  // such as T4, is kept without a thread.
  answer(kDigest, R"(Gerai: {"summary": "**Svarbu**", "answered": [{"t": "T2", "text": "antra"}],
      "open": [{"t": " t3 ", "text": "trečia", "amount": " 5 EUR "}, {"t": "", "text": "be gijos"},
               {"t": "T1", "text": "  "}],
      "dev_tasks": [{"t": "T4", "text": "nėra tokios"}], "other": "kita"})");
  auto a = f.call("daily_digest", {{"days", 0}});
  ASSERT_TRUE(a.ok) << a.error;
  // The unreadable thread counts here too, although the prompt below has no T2 section.
  EXPECT_EQ(a.value["threads"], 3);
  EXPECT_EQ(a.value["summary"], "Svarbu");
  EXPECT_EQ(a.value["other"], "kita");
  auto item = [](const char* thread, const char* subject, const char* text, const char* amount = "") {
    return Json({{"thread_id", thread}, {"subject", subject}, {"text", text}, {"amount", amount}});
  };
  // The unreadable thread still used up T2, so its mark maps to it.
  EXPECT_EQ(a.value["answered"].dump(), Json::array({item("t2", "", "antra")}).dump());
  EXPECT_EQ(a.value["open"].dump(),
            Json::array({item("t3", "Trečia", "trečia", "5 EUR"), item("", "", "be gijos")}).dump());
  EXPECT_EQ(a.value["dev_tasks"].dump(), Json::array({item("", "", "nėra tokios")}).dump());

  auto reqs = asked();
  ASSERT_EQ(reqs.size(), 1u);
  auto at = [&](int64_t ms) { return "[" + ai::local_time(ms, "%m-%d %H:%M") + "] "; };
  // The 1,000 letters of c6 are cut to 700. The T numbers keep their gap, T1 then T3, so that a
  // mark in the reply still points at the right thread.
  EXPECT_EQ(reqs[0].user(), "=== T1 | Tema: Pirma\n" + at(now - 1'000) + "Jonas <jonas@pvz.lt>:\nSveiki\n\n" +
                                "=== T3 | Tema: Trečia | Projektas: Alfa\n" + at(now - 87'000) +
                                "Jonas <jonas@pvz.lt>:\nlaiškas 3\n\n" + at(now - 86'000) + "AŠ:\nlaiškas 4\n\n" +
                                at(now - 85'000) + "AŠ:\nlaiškas 5\n\n" + at(now - 84'000) + "Jonas <jonas@pvz.lt>:\n" +
                                std::string(700, 'z') + "\n\n");
  const std::string system = reqs[0].system();
  EXPECT_EQ(system.rfind("Tu esi vartotojo asmeninis pašto asistentas. Šiandien " + ai::today() +
                             ". Kalba: lietuvių.\nPeržiūrėk paskutinių 24 valandų susirašinėjimus",
                         0),
            0u)
      << system;
  EXPECT_EQ(reqs[0].json["max_tokens"], 2500);

  // A null amount fails the whole answer.
  fake.clear_rules();
  answer(kDigest, R"({"billing": [{"t": "T1", "text": "darbas", "amount": null}]})");
  EXPECT_EQ(f.call("daily_digest").error.rfind("Nepavyko perskaityti AI atsakymo: ", 0), 0u);
}

TEST_F(DigestAndSorting, ThreadLimitFollowsTheWindow) {
  const int64_t now = ai::now_ms();
  for (int i = 0; i < 36; ++i) put(mail("m" + std::to_string(i), "t" + std::to_string(i), now - 1'000 - i));
  answer(kDigest, "{}");
  // The count -5 becomes one day, where 35 threads is the most taken, so one of the 36 is left
  // out. The 31-day window below has room for all of them.
  EXPECT_EQ(f.call("daily_digest", {{"days", -5}}).value["threads"], 35);
  EXPECT_EQ(f.call("daily_digest", {{"days", 100}}).value["threads"], 36);
  EXPECT_NE(asked().back().system().find("Peržiūrėk paskutinių 31 dienų susirašinėjimus"), std::string::npos);
}

TEST_F(DigestAndSorting, CategoriesInBatches) {
  for (int i = 0; i < 45; ++i) put(mail("m" + std::to_string(i), "t" + std::to_string(i), 1000 + i));
  // The same reply serves all three batches, yet the result is 2: ids repeated for later batches
  // and the unknown "kitas" add nothing. " Reply " is trimmed and lowered, and a word outside the
  // known categories becomes "other".
  answer(kCategorize, R"(Štai: {"t44": " Reply ", "t43": "urgent", "kitas": "info"} .)");
  auto a = f.call("categorize_inbox");
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_EQ(a.value, 2);
  EXPECT_EQ(f.state().db()->get("m44").value()->category, "reply");
  EXPECT_EQ(f.state().db()->get("m43").value()->category, "other");
  auto reqs = asked();
  ASSERT_EQ(reqs.size(), 3u);
  // One thread takes one line and the last line has no newline, hence the added one.
  auto lines = [](const std::string& s) { return std::count(s.begin(), s.end(), '\n') + 1; };
  EXPECT_EQ(lines(reqs[0].user()), 20);
  EXPECT_EQ(lines(reqs[1].user()), 20);
  EXPECT_EQ(lines(reqs[2].user()), 5);

  // A number value fails the run; the first batch's categories stay written.
  fake.clear_rules();
  fake.clear_requests();
  // With t44 and t43 done, 43 threads remain. The first batch holds t42 down to t23 and the second
  // t22 down to t3, so the bad value for t20 arrives after t42 has been written.
  answer(kCategorize, R"({"t42": "info"})", 1);
  answer(kCategorize, R"({"t20": 2})");
  auto b = f.call("categorize_inbox");
  EXPECT_EQ(b.error.rfind("Nepavyko perskaityti AI atsakymo: ", 0), 0u) << b.error;
  EXPECT_EQ(f.state().db()->get("m42").value()->category, "info");
  fake.clear_rules();
  // A reply with no JSON object in it has its own message, different from the one for an object
  // with wrong values.
  answer(kCategorize, "be objekto");
  EXPECT_EQ(f.call("categorize_inbox").error, "AI grąžino netinkamą atsakymą rūšiavimui");
}

TEST_F(DigestAndSorting, CategoriesTakeSixtyThreadsARun) {
  for (int i = 0; i < 61; ++i) put(mail("m" + std::to_string(i), "t" + std::to_string(i), 1000 + i));
  answer(kCategorize, "{}");
  EXPECT_EQ(f.call("categorize_inbox").value, 0);
  auto reqs = asked();
  ASSERT_EQ(reqs.size(), 3u);
  std::string users;
  for (const auto& r : reqs) {
    const std::string user = r.user();
    EXPECT_EQ(std::count(user.begin(), user.end(), '\n'), 19);
    users += user + "\n";
  }
  // The thread whose newest message is the oldest waits for the next run.
  EXPECT_EQ(users.find("t0 | "), std::string::npos);
  EXPECT_NE(users.find("t1 | "), std::string::npos);
  EXPECT_EQ(users.rfind("t60 | ", 0), 0u);
}

TEST_F(DigestAndSorting, ProjectsAssignedAndSaved) {
  EXPECT_EQ(f.call("assign_projects", Json::object()).value, 0);  // no project: no call
  auto saved = f.call("save_projects", {{"projects", {{{"name", "Alfa"}}, {{"name", "  "}}, {{"name", "Beta"}, {"description", "d"}}}},
                                        {"reassign", false}});
  ASSERT_TRUE(saved.ok) << saved.error;
  // The project with a blank name is dropped, so Beta is at index 1.
  ASSERT_EQ(saved.value.size(), 2u);
  const int64_t alfa = saved.value[0]["id"], beta = saved.value[1]["id"];
  put(mail("x", "tx", 1));
  // One message is too few for a suggestion, and the call fails before a request is made.
  EXPECT_EQ(f.call("suggest_projects").error, "Per mažai laiškų projektams nustatyti");
  EXPECT_TRUE(asked().empty());
  // Removed so that thread tx does not join the batches below.
  ASSERT_TRUE(f.state().db()->delete_message("x").ok());
  for (int i = 0; i < 25; ++i) put(mail("m" + std::to_string(i), "t" + std::to_string(i), 1000 + i));
  ASSERT_TRUE(f.call("set_thread_project", {{"threadId", "t0"}, {"projectId", 0}}).ok);
  // Project 0 means none and reads back as null.
  EXPECT_EQ(f.call("thread_project", {{"threadId", "t0"}}).value, nullptr);

  // Whole numbers count, also as text with spaces around them. A number written with a fraction,
  // an unknown id and a boolean leave the thread without a project, so t24 and t20 make up the 2
  // below.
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
  // A negative limit is no "no limit".
  for (int64_t limit : {int64_t{-1}, std::numeric_limits<int64_t>::min()})
    EXPECT_EQ(f.call("assign_projects", {{"limit", limit}}).error, "Netinkamas laiškų skaičius: jis negali būti neigiamas");
  EXPECT_EQ(asked().size(), 1u);

  // A project may come as an object or as a list of name and description in that order. Unknown
  // keys are ignored, a missing description becomes empty and a blank name drops the entry.
  answer("Pasiūlyk 3–10 projektų", R"([{"name": "Gama", "x": 1}, {"name": "   "}, ["Delta", "apie"]])");
  auto s = f.call("suggest_projects");
  ASSERT_TRUE(s.ok) << s.error;
  EXPECT_EQ(s.value.dump(), Json::array({{{"name", "Gama"}, {"description", ""}}, {{"name", "Delta"}, {"description", "apie"}}}).dump());
}

}  // namespace
