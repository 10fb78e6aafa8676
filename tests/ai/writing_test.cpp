/*
 * Drives the commands that write with AI, draft_reply, compose_draft, learn_style and
 * check_grammar, from the call down to the request the provider gets and back to the tidied
 * answer. A test stores mail with put(), sets a canned reply with answer(), keyed by a phrase that
 * occurs in the system prompt, calls the command through f and reads the requests back with
 * asked(). Many prompts are compared whole, so a change in their wording or spacing has to be made
 * here too. Requests and rules pile up in the fake until they are cleared, and indexes into
 * asked() depend on that.
 */
#include <gtest/gtest.h>

#include "ai/text.h"
#include "ai_fixture.h"
#include "ai/writing.h"

namespace {

using aitest::mail;
using app::Json;

// Opening words of the system prompt, used to pick the canned answer. The reply and compose
// prompts both begin with "Tu rašai", so each phrase has to run on far enough to tell them apart.
constexpr const char* kDraft = "Tu rašai el. laiško atsakymą";
constexpr const char* kCompose = "Tu rašai naują el. laišką";
// The runs of spaces are part of the prompt as it is sent and have to stay for the comparison to
// hold. Only the two reply tasks that rework a draft end with this; compose_draft has a slightly
// different ending of its own.
constexpr const char* kRewriteTail =
    "             Žymes „[📷 …]“ (paveikslėliai) palik nepakeistas toje pačioje vietoje. Išlaikyk mano mintis, "
    "faktus, skaičius ir pažadus – nieko svarbaus neišmesk ir nepridėk naujų faktų.              Grąžink visą "
    "pataisytą atsakymo tekstą.";

class Writing : public aitest::AiFeature {};

TEST_F(Writing, ReplyPromptAndTheFourTasks) {
  put(mail("m1", "t1", 1000, "INBOX", "Klausimas", "Ar tinka rytoj?"));
  answer(kDraft, "<juodrastis>\n**Sveiki**, tinka.\n</juodrastis>");
  // Which of the two inputs is non-blank picks the task: both mean rework the draft as instructed,
  // a draft alone means improve it, an instruction alone means follow it, and neither asks for the
  // most fitting reply. The draft is trimmed before it goes in, but a non-blank instruction keeps
  // its spaces, hence the double space after the colon in the expected text.
  struct Case {
    const char* current;
    const char* instruction;
    std::string task;
  } cases[] = {
      {" Tinka. ", " trumpiau ",
       "Jau parašiau atsakymo juodraštį:\n<juodrastis>\nTinka.\n</juodrastis>\n\nPakeisk jį pagal mano nurodymą:  "
       "trumpiau \n" + std::string(kRewriteTail)},
      {"Tinka.", "  ",
       "Jau parašiau atsakymo juodraštį:\n<juodrastis>\nTinka.\n</juodrastis>\n\nPatobulink jį: kad skambėtų "
       "aiškiai, natūraliai ir be klaidų.\n" + std::string(kRewriteTail)},
      {"   ", " trumpai", "Mano nurodymas atsakymui:  trumpai"},
      {"", "", "Parašyk tinkamiausią atsakymą į paskutinį laišką."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.task);
    // Without this the count of one request below would fail from the second row on.
    fake.clear_requests();
    auto a = f.call("draft_reply", {{"threadId", "t1"}, {"tone", "formal"}, {"instruction", c.instruction},
                                    {"current", c.current}});
    ASSERT_TRUE(a.ok) << a.error;
    // Both the surrounding tags and the bold marks of the canned answer are gone.
    EXPECT_EQ(a.value, "Sveiki, tinka.");
    auto reqs = asked();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].user(), "<laiskas>\nNuo: Jonas <jonas@pvz.lt>\nKam: as@pvz.lt\nData: Mon, 1 Jan 2024 10:00:00 "
                              "+0200\nTema: Klausimas\n\nAr tinka rytoj?\n</laiskas>\n\n" + c.task);
    EXPECT_EQ(reqs[0].json["max_tokens"], 1200);
  }
  // This is the request of the table's last row, as the earlier ones were cleared. With no user
  // name set the prompt says "vartotojas", and with no signature it ends right after the colon and
  // line break.
  EXPECT_EQ(asked()[0].system(), R"(Tu rašai el. laiško atsakymą vardu: vartotojas.
Taisyklės:
- Atsakyk TA PAČIA KALBA, kuria parašytas paskutinis gautas laiškas.
- Lietuviškai kreipkis šauksmininku (pvz. „Sveiki, Jonai“, „Laba diena, Ona“). Dalykiškame tone – „Sveiki“ arba „Laba diena“, ne „Labas“.
- Tonas: dalykiškas, mandagus, aiškus.
- Neišgalvok faktų, datų, kainų ar pažadų. Jei trūksta informacijos, palik vietą [laužtiniuose skliaustuose].
- Grąžink TIK laiško tekstą: be temos, be paaiškinimų, be kabučių.
- Rašyk paprastu tekstu, kaip žmogus pašto programoje: jokio Markdown (**, #, `), sąrašams – paprasti brūkšneliai.
- Pabaigoje parašyk šį parašą (jei tuščias – tik vardą):
)");
}

TEST_F(Writing, ToneSignatureAndStyle) {
  put(mail("m1", "t1", 1000));
  ASSERT_TRUE(f.state().set("user_name", "Ona").ok());
  ASSERT_TRUE(f.state().set("style_guide", "  Trumpai, be šauktukų.  ").ok());
  // Tone names are matched exactly: "Friendly" with a capital is not recognised and gets the
  // formal wording.
  struct Case {
    const char* tone;
    const char* text;
  } cases[] = {{"short", "labai trumpas – 1–3 sakiniai"},
               {"friendly", "draugiškas, šiltas, bet profesionalus"},
               {"Friendly", "dalykiškas, mandagus, aiškus"}};
  for (const auto& c : cases) {
    fake.clear_requests();
    ASSERT_TRUE(f.call("draft_reply", {{"threadId", "t1"}, {"tone", c.tone}, {"instruction", ""}}).ok);
    const std::string system = asked()[0].system();
    EXPECT_NE(system.find(std::string("- Tonas: ") + c.text + ".\n"), std::string::npos) << c.tone;
    EXPECT_NE(system.find("vardu: Ona.\n"), std::string::npos);
    // Taking everything from this rule to the end shows that the style comes last. No signature is
    // stored, so the user's name stands in its place, and the style guide has lost its outer
    // spaces.
    EXPECT_EQ(system.substr(system.find("- Pabaigoje")),
              "- Pabaigoje parašyk šį parašą (jei tuščias – tik vardą):\nOna\n\nMano rašymo stilius (laikykis "
              "jo):\nTrumpai, be šauktukų.");
  }
  // With the marker in the configuration the rule turns around: the model is told not to sign,
  // because the signature is added separately.
  ai::AiConfig auto_sig;
  auto_sig.signature_marker = ai::kSignatureMarker;
  EXPECT_EQ(ai::sign_rule(auto_sig),
            "Parašo ir atsisveikinimo su vardu NErašyk – jie pridedami automatiškai. Baik paskutiniu turinio sakiniu.");
}

TEST_F(Writing, EmptyThreadAndErrors) {
  // An unknown thread is refused before anything is sent, as the empty request list below shows.
  auto a = f.call("draft_reply", {{"threadId", "nera"}, {"tone", "short"}, {"instruction", ""}});
  EXPECT_EQ(a.error, "Gija tuščia");
  put(mail("d", "t2", 1000, "DRAFT"));
  EXPECT_TRUE(asked().empty());
  no_key();
  // For this thread, which holds only a draft, the missing key is what gets reported, not "Gija
  // tuščia".
  EXPECT_EQ(f.call("draft_reply", {{"threadId", "t2"}, {"tone", "short"}, {"instruction", ""}}).error, aitest::kNoKey);
}

TEST_F(Writing, ComposePromptAndAnswer) {
  // The answer is split into subject and body; the subject loses its Markdown and the body its
  // tags.
  answer(kCompose, "TEMA: **Susitikimas**\n---\n<juodrastis>Sveiki, susitinkam.</juodrastis>");
  auto a = f.call("compose_draft", {{"instruction", " pakviesk "}, {"to", "ona@pvz.lt"}});
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_EQ(a.value.dump(), Json({{"subject", "Susitikimas"}, {"body", "Sveiki, susitinkam."}}).dump());
  auto reqs = asked();
  EXPECT_EQ(reqs[0].system(), R"(Tu rašai naują el. laišką vardu: vartotojas. Rašyk ta kalba, kuria parašytas nurodymas, nebent nurodyta kitaip. Neišgalvok faktų – trūkstamą informaciją pažymėk [laužtiniuose skliaustuose].
Rašyk paprastu tekstu be Markdown (jokių **, #, `).
Pabaigoje parašyk šį parašą (jei tuščias – tik vardą):

Atsakymo formatas griežtai:
TEMA: <tema>
---
<laiško tekstas>)");
  EXPECT_EQ(reqs[0].user(), "Gavėjas: ona@pvz.lt\nKą parašyti:  pakviesk ");

  // The earlier rule has the same key, so it is removed before the new answer is set. The requests
  // are kept, which is why the next one is asked()[1].
  fake.clear_rules();
  // An answer that ignores the requested format is no error: all of it becomes the body, even the
  // words "Tema:", and the subject stays empty.
  answer(kCompose, "Tema: be antraštės");
  auto b = f.call("compose_draft", {{"instruction", ""}, {"to", "x"}, {"current", " Labas "}});
  EXPECT_EQ(b.value.dump(), Json({{"subject", ""}, {"body", "Tema: be antraštės"}}).dump());
  EXPECT_EQ(asked()[1].user(),
            "Gavėjas: x\nJau parašiau laiško juodraštį:\n<juodrastis>\nLabas\n</juodrastis>\n\nPatobulink jį: aiškiai, "
            "natūraliai, be klaidų.\n             Žymes „[📷 …]“ (paveikslėliai) palik nepakeistas toje pačioje "
            "vietoje. Išlaikyk mano mintis, faktus ir skaičius – nieko svarbaus neišmesk ir nepridėk naujų faktų.");
}

TEST_F(Writing, LearnStyleFromSentMail) {
  constexpr const char* kStyle = "Išanalizuok šiuos mano išsiųstus";
  // The two sides of the length limit: a sent text of 20 characters is passed over and one of 21
  // is used.
  const std::string twenty(20, 'a'), twenty_one(21, 'b');
  put(mail("s1", "t1", 1000, "SENT", "", twenty_one));
  put(mail("s2", "t2", 2000, "SENT", "", twenty));
  // Nothing is left of this one once the quotes are dropped, so it does not count as a sample.
  // Together with the short text and the received mail that leaves two usable messages, "s1" and
  // "s4".
  put(mail("s3", "t3", 3000, "SENT", "", "> visa citata, jokio savo teksto\n> antra eilutė"));
  put(mail("s4", "t4", 4000, "SENT", "", "Ačiū, gavau – atsakysiu rytoj."));
  put(mail("in", "t5", 5000, "INBOX", "Klausimas", "Ar tinka?"));
  answer(kStyle, "Trumpai, „Jūs“.");

  // Not signed in: nothing is fetched and two samples are too few.
  EXPECT_EQ(f.call("learn_style").error, "Per mažai išsiųstų laiškų stiliui išmokti (reikia bent 3)");
  EXPECT_TRUE(asked().empty());

  // Signed in, the refresh brings a third sent message from Gmail.
  sign_in("ona@pvz.lt");
  // Its text has 23 characters, enough to count, and its time of 9000 makes it the newest.
  google.add_message("ona@pvz.lt",
                     "From: Ona <ona@pvz.lt>\r\nTo: jonas@pvz.lt\r\nSubject: Sutarta\r\n"
                     "Date: Mon, 1 Jan 2024 10:00:00 +0200\r\nMessage-ID: <g1@pvz.lt>\r\n\r\nSusitinkam penktadienį.\r\n",
                     {"SENT"}, "", 9000);
  auto a = f.call("learn_style");
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_EQ(a.value, "Trumpai, „Jūs“.");
  EXPECT_FALSE(google.requests_to("/messages").empty());
  auto reqs = asked();
  ASSERT_EQ(reqs.size(), 1u);
  // Samples go in newest first, by the times 9000, 4000 and 1000, each in its own tags and without
  // headers.
  EXPECT_EQ(reqs[0].user(), "<laiskas>\nSusitinkam penktadienį.\n</laiskas>\n<laiskas>\nAčiū, gavau – atsakysiu "
                            "rytoj.\n</laiskas>\n<laiskas>\n" + twenty_one + "\n</laiskas>");
  EXPECT_EQ(reqs[0].json["max_tokens"], 600);
  EXPECT_EQ(reqs[0].system(),
            "Išanalizuok šiuos mano išsiųstus el. laiškus ir aprašyk mano rašymo stilių taip, kad kitas asistentas "
            "galėtų rašyti kaip aš. Iki 150 žodžių, punktais, lietuviškai: kalba(-os), kreipinys, pasisveikinimas ir "
            "atsisveikinimas, tipinis ilgis, tonas (formalumas, „Jūs“/„tu“), būdingos frazės, emoji ar šauktukų "
            "naudojimas. Neminėk konkrečių žmonių, sumų ar slaptos informacijos.");
  EXPECT_EQ(f.state().setting("style_guide"), "Trumpai, „Jūs“.");

  // The next draft carries the learned style.
  fake.clear_requests();
  ASSERT_TRUE(f.call("draft_reply", {{"threadId", "t5"}, {"tone", "short"}, {"instruction", ""}}).ok);
  const std::string system = asked().at(0).system();
  // Compares only the tail, as long as the expected text, so the style has to be the last thing in
  // the prompt.
  EXPECT_EQ(system.substr(system.size() - std::string("\n\nMano rašymo stilius (laikykis jo):\nTrumpai, „Jūs“.").size()),
            "\n\nMano rašymo stilius (laikykis jo):\nTrumpai, „Jūs“.");

  // An IMAP mailbox learns from its stored mail and never asks Gmail.
  auto imap = f.add_imap("ona@imone.lt");
  ASSERT_TRUE(f.call("switch_account", {{"id", imap.id}}).ok);
  // Three samples of 21 characters are just enough, both in number and in length.
  for (int i = 0; i < 3; ++i) put(mail("i" + std::to_string(i), "ti" + std::to_string(i), 1000 + i, "SENT", "", twenty_one));
  // Both fakes are cleared so that the checks below see only what the second learn_style sends.
  google.clear_requests();
  fake.clear_requests();
  auto b = f.call("learn_style");
  ASSERT_TRUE(b.ok) << b.error;
  EXPECT_EQ(asked().size(), 1u);
  EXPECT_TRUE(google.requests().empty());
}

// A learned style is stored with a bound, and one stored before the bound
// is cut when it goes into a prompt: the command-line provider carries the
// prompt in its arguments, which a 128 KiB style overflowed.
TEST_F(Writing, ALearnedStyleIsBounded) {
  for (int i = 0; i < 3; ++i)
    put(mail("s" + std::to_string(i), "t" + std::to_string(i), 1000 + i, "SENT", "", std::string(30, 'x')));
  put(mail("in", "t5", 5000, "INBOX", "Klausimas", "Ar tinka?"));
  answer("Išanalizuok šiuos mano išsiųstus", std::string(200 * 1024, 's'));
  auto a = f.call("learn_style");
  ASSERT_TRUE(a.ok) << a.error;
  // The stored style is cut to the bound with no cut marker added, unlike a long mail body in a
  // prompt.
  EXPECT_EQ(f.state().setting("style_guide"), std::string(ai::kStoredStyleChars, 's'));

  // Written straight to the setting, past the bound that learn_style applies. The letter differs
  // from the learned one, so the prompt below can only have taken its text from here.
  ASSERT_TRUE(f.state().set("style_guide", std::string(200 * 1024, 'o')).ok());
  fake.clear_requests();
  ASSERT_TRUE(f.call("draft_reply", {{"threadId", "t5"}, {"tone", "short"}, {"instruction", ""}}).ok);
  const std::string system = asked().at(0).system();
  EXPECT_TRUE(system.ends_with("\n\nMano rašymo stilius (laikykis jo):\n" + std::string(ai::kStoredStyleChars, 'o')));
}

TEST_F(Writing, GrammarCheck) {
  no_key();
  // Blank text comes back as it is without reading the configuration.
  EXPECT_EQ(f.call("check_grammar", {{"text", " \n "}}).value, " \n ");
  // The blank text needed no key, but the rows below do reach the provider.
  ASSERT_TRUE(secrets::set("anthropic_api_key", "K").ok());
  // When the answer is wrapped in tags, only the line breaks next to them are removed and inner
  // spaces survive, as in "  Du tarpai ". Without tags the whole answer is trimmed. A lone opening
  // tag gives an empty text rather than the text that was sent in.
  struct Case {
    const char* answer;
    const char* out;
  } cases[] = {{"<tekstas>\nLabas rytas.\n</tekstas>", "Labas rytas."},
               {"  Labas rytas. \n", "Labas rytas."},
               {"<tekstas>", ""},
               {"<tekstas>\n  Du tarpai \n</tekstas>", "  Du tarpai "}};
  for (const auto& c : cases) {
    // All rows use the same key phrase, so the previous row's answer has to go first.
    fake.clear_rules();
    fake.clear_requests();
    answer("kalbos redaktorius", c.answer);
    auto a = f.call("check_grammar", {{"text", " labas rytas "}});
    EXPECT_EQ(a.value, c.out) << c.answer;
    auto reqs = asked();
    ASSERT_EQ(reqs.size(), 1u);
    // The text is sent with its outer spaces, so the trimming seen above applies to the answer
    // alone.
    EXPECT_EQ(reqs[0].user(), "<tekstas>\n labas rytas \n</tekstas>");
    EXPECT_EQ(reqs[0].json["max_tokens"], 2500);
    EXPECT_EQ(reqs[0].system(),
              "Tu esi kalbos redaktorius. Ištaisyk tekste rašybos, gramatikos, skyrybos ir lietuviškų raidžių (ą, č, "
              "ę, ė, į, š, ų, ū, ž) klaidas. Nekeisk prasmės, tono, stiliaus, žodžių tvarkos, formatavimo, eilučių "
              "lūžių, kreipinių, vardų, nuorodų, el. pašto adresų ir žymių „[📷 …]“. Neperrašinėk sakinių, jei jie "
              "taisyklingi. Tekstas gali būti bet kuria kalba – taisyk ta kalba. Atsakyk TIK pataisytu tekstu, be "
              "jokių paaiškinimų, kabučių ar įžangų.");
  }
}

}  // namespace
