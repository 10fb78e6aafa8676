/*
 * Builds the Lithuanian prompts for drafting, proofreading and style learning, sends them through
 * complete() and cleans the answers. Each entry point gets its config from the state under its own
 * feature name, so a missing key or address ends the call before the model is asked. The functions
 * share no memory of their own, but they are linked through the settings: learn_style saves a
 * style description, and both drafting functions later read it back from the config and append it
 * to their system prompt.
 */
#include "ai/writing.h"

#include <nlohmann/json.hpp>

#include "ai/client.h"
#include "ai/readers.h"
#include "ai/text.h"
#include "app/app_state.h"
#include "mail/mailbox.h"
#include "util/fmt.h"
#include "util/text.h"

namespace ai {
namespace {
using util::text::replace_all;
using util::text::trim;

// Added only to requests that carry an existing draft, where image markers may already stand in
// the text.
const std::string kKeepImages = "Žymes „[📷 …]“ (paveikslėliai) palik nepakeistas toje pačioje vietoje.";

// The demand for nothing but the corrected text matters because check_grammar returns the answer
// as the new text, removing only the wrapping tags and outer whitespace.
constexpr const char* kGrammarPrompt =
    "Tu esi kalbos redaktorius. Ištaisyk tekste rašybos, gramatikos, skyrybos ir lietuviškų raidžių (ą, č, ę, ė, "
    "į, š, ų, ū, ž) klaidas. Nekeisk prasmės, tono, stiliaus, žodžių tvarkos, formatavimo, eilučių lūžių, "
    "kreipinių, vardų, nuorodų, el. pašto adresų ir žymių „[📷 …]“. Neperrašinėk sakinių, jei jie taisyklingi. "
    "Tekstas gali būti bet kuria kalba – taisyk ta kalba. Atsakyk TIK pataisytu tekstu, be jokių paaiškinimų, "
    "kabučių ar įžangų.";

constexpr const char* kStylePrompt =
    "Išanalizuok šiuos mano išsiųstus el. laiškus ir aprašyk mano rašymo stilių taip, kad kitas asistentas galėtų "
    "rašyti kaip aš. Iki 150 žodžių, punktais, lietuviškai: kalba(-os), kreipinys, pasisveikinimas ir "
    "atsisveikinimas, tipinis ilgis, tonas (formalumas, „Jūs“/„tu“), būdingos frazės, emoji ar šauktukų "
    "naudojimas. Neminėk konkrečių žmonių, sumų ar slaptos informacijos.";

// More messages are read than are used, since those too short to show a style are skipped: with 10
// of 40 skipped, 25 samples can still be filled.
constexpr std::size_t kStyleFetch = 40;
constexpr std::size_t kStyleSamples = 25;
constexpr std::size_t kSampleChars = 1500;
// Counted in characters, not bytes, after quoted text is stripped: a body of 20 characters is
// skipped, one of 21 is kept.
constexpr std::size_t kMinSampleChars = 21;

std::string writer(const AiConfig& c) { return c.user_name.empty() ? "vartotojas" : c.user_name; }

// Returns an empty text when no style is stored, so the heading never appears in a prompt without
// a description under it.
std::string style_suffix(const AiConfig& c) {
  // A style stored before it was bounded is cut here too: the command-line
  // provider carries the prompt in its arguments.
  const std::string bounded = first_chars(c.style_guide, kStoredStyleChars);
  const std::string_view guide = trim(bounded);
  if (guide.empty()) return "";
  return util::fmt("\n\nMano rašymo stilius (laikykis jo):\n{}", guide);
}

// Any other word, the empty one included, gets the businesslike tone.
std::string tone_text(const std::string& tone) {
  if (tone == "short") return "labai trumpas – 1–3 sakiniai";
  if (tone == "friendly") return "draugiškas, šiltas, bet profesionalus";
  return "dalykiškas, mandagus, aiškus";
}

// The draft is sent to the model inside these tags, and an answer may repeat them; they must not
// reach the user's message.
std::string without_wrapper(std::string s) {
  return replace_all(replace_all(s, "<juodrastis>", ""), "</juodrastis>", "");
}

// Counts UTF-8 characters by skipping continuation bytes, those of the form 10xxxxxx: "ąb" is
// three bytes but counts as 2.
std::size_t char_count(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

}  // namespace

// Three cases: the automatic marker tells the model to leave the signature out, as one is added
// later; an empty marker asks it to sign with the user's name; any other text is itself given as
// the signature to write.
std::string sign_rule(const AiConfig& config) {
  if (config.signature_marker == kSignatureMarker)
    return "Parašo ir atsisveikinimo su vardu NErašyk – jie pridedami automatiškai. Baik paskutiniu turinio "
           "sakiniu.";
  const std::string& sig = config.signature_marker.empty() ? config.user_name : config.signature_marker;
  return util::fmt("Pabaigoje parašyk šį parašą (jei tuščias – tik vardą):\n{}", sig);
}

Result<std::string> draft_reply(app::AppState& state, const std::string& thread_id, const std::string& tone,
                                const std::string& instruction, const std::string& current) {
  TB_ASSIGN(AiConfig config, state.ai("draft"));
  TB_ASSIGN(std::vector<db::Message> thread, state.db()->thread(thread_id));
  // Without a message there is nothing to reply to, so this stops before the model call.
  if (thread.empty()) return err("Gija tuščia");

  std::string system = util::fmt(
      "Tu rašai el. laiško atsakymą vardu: {}.\n"
      "Taisyklės:\n"
      "- Atsakyk TA PAČIA KALBA, kuria parašytas paskutinis gautas laiškas.\n"
      "- Lietuviškai kreipkis šauksmininku (pvz. „Sveiki, Jonai“, „Laba diena, Ona“). Dalykiškame tone – „Sveiki“ "
      "arba „Laba diena“, ne „Labas“.\n"
      "- Tonas: {}.\n"
      "- Neišgalvok faktų, datų, kainų ar pažadų. Jei trūksta informacijos, palik vietą [laužtiniuose skliaustuose].\n"
      "- Grąžink TIK laiško tekstą: be temos, be paaiškinimų, be kabučių.\n"
      "- Rašyk paprastu tekstu, kaip žmogus pašto programoje: jokio Markdown (**, #, `), sąrašams – paprasti "
      "brūkšneliai.\n"
      "- {}",
      writer(config), tone_text(tone), sign_rule(config));
  system += style_suffix(config);

  // A view into the caller's text, not a copy; it stays valid because that text outlives the call.
  const std::string_view draft = trim(current);
  const bool asked = !trim(instruction).empty();
  std::string task;
  // An existing draft comes first: it is reworked by the instruction, or just polished when there
  // is none. Without a draft the instruction alone guides the reply, and with neither the model is
  // asked for the most fitting answer to the last message.
  if (!draft.empty()) {
    const std::string request = asked ? util::fmt("Pakeisk jį pagal mano nurodymą: {}", instruction)
                                      : "Patobulink jį: kad skambėtų aiškiai, natūraliai ir be klaidų.";
    task = util::fmt("Jau parašiau atsakymo juodraštį:\n<juodrastis>\n{}\n</juodrastis>\n\n{}\n", draft, request) +
           std::string(13, ' ') + kKeepImages +
           " Išlaikyk mano mintis, faktus, skaičius ir pažadus – nieko svarbaus neišmesk ir nepridėk naujų faktų." +
           std::string(14, ' ') + "Grąžink visą pataisytą atsakymo tekstą.";
  } else if (asked) {
    task = util::fmt("Mano nurodymas atsakymui: {}", instruction);
  } else {
    task = "Parašyk tinkamiausią atsakymą į paskutinį laišką.";
  }
  const std::string user = util::fmt("{}\n\n{}", thread_as_text(thread), task);
  TB_ASSIGN(std::string answer, complete(config, system, user, 1200));
  // The tags are removed before the trim, so that line breaks which stood beside them at either
  // end go too.
  return std::string(trim(without_wrapper(plain_text(answer))));
}

Result<Composed> compose_draft(app::AppState& state, const std::string& instruction, const std::string& to,
                               const std::string& current) {
  TB_ASSIGN(AiConfig config, state.ai("compose"));
  std::string system = util::fmt(
      "Tu rašai naują el. laišką vardu: {}. Rašyk ta kalba, kuria parašytas nurodymas, nebent nurodyta kitaip. "
      "Neišgalvok faktų – trūkstamą informaciją pažymėk [laužtiniuose skliaustuose].\n"
      "Rašyk paprastu tekstu be Markdown (jokių **, #, `).\n"
      "{}\n"
      "Atsakymo formatas griežtai:\n"
      "TEMA: <tema>\n"
      "---\n"
      "<laiško tekstas>",
      writer(config), sign_rule(config));
  system += style_suffix(config);

  std::string user;
  // A draft that is only whitespace counts as none, and the message is then written from the
  // instruction.
  if (const std::string_view draft = trim(current); !draft.empty()) {
    const std::string request = !trim(instruction).empty() ? util::fmt("Pakeisk jį pagal nurodymą: {}", instruction)
                                                           : "Patobulink jį: aiškiai, natūraliai, be klaidų.";
    user = util::fmt("Gavėjas: {}\nJau parašiau laiško juodraštį:\n<juodrastis>\n{}\n</juodrastis>\n\n{}\n", to,
                     draft, request) +
           std::string(13, ' ') + kKeepImages +
           " Išlaikyk mano mintis, faktus ir skaičius – nieko svarbaus neišmesk ir nepridėk naujų faktų.";
  } else {
    user = util::fmt("Gavėjas: {}\nKą parašyti: {}", to, instruction);
  }
  TB_ASSIGN(std::string answer, complete(config, system, user, 1200));
  // Depends on the TEMA line and the "---" separator demanded in the system prompt; change the two
  // together.
  auto [subject, body] = parse_compose(answer);
  return Composed{plain_text(subject), plain_text(without_wrapper(body))};
}

Result<std::string> check_grammar(app::AppState& state, const std::string& text) {
  // Blank text comes back unchanged, without needing a configured provider or spending a call.
  if (trim(text).empty()) return text;
  TB_ASSIGN(AiConfig config, state.ai("grammar"));
  TB_ASSIGN(std::string answer, complete(config, kGrammarPrompt, util::fmt("<tekstas>\n{}\n</tekstas>", text), 2500));
  std::string_view s = trim(answer);
  // The numbers are the tag lengths: "<tekstas>" is 9 characters and "</tekstas>" is 10. Each tag
  // is cut only when it is really there, so an answer without them passes whole.
  if (s.starts_with("<tekstas>")) s.remove_prefix(9);
  if (s.ends_with("</tekstas>")) s.remove_suffix(10);
  while (!s.empty() && s.front() == '\n') s.remove_prefix(1);
  while (!s.empty() && s.back() == '\n') s.remove_suffix(1);
  // The view points into the answer, which ends with this function, so the text is copied out.
  return std::string(s);
}

Result<std::string> learn_style(app::AppState& state) {
  TB_ASSIGN(AiConfig config, state.ai("style"));
  const db::DbPtr store = state.db();
  (void)mail::mailbox_of(state)->fetch_sent(kStyleFetch);
  // The fetch before this is best effort: its result is dropped, and the samples come from
  // whatever sent mail the store holds, so learning can work offline too.
  TB_ASSIGN(std::vector<db::Message> sent, store->recent("sent", 0, kStyleFetch));
  std::vector<std::string> samples;
  for (const auto& m : sent) {
    if (samples.size() >= kStyleSamples) break;
    const std::string body = strip_quoted(m.body_text);
    if (char_count(body) < kMinSampleChars) continue;
    // Each sample has its own limit, so one long message cannot crowd out the others: 25 samples
    // at 1,500 come to about 37,500 characters.
    samples.push_back(util::fmt("<laiskas>\n{}\n</laiskas>", truncate(inert(body), kSampleChars)));
  }
  // Two samples are refused and three are enough, in line with the message.
  if (samples.size() <= 2) return err("Per mažai išsiųstų laiškų stiliui išmokti (reikia bent 3)");
  std::string user;
  for (std::size_t i = 0; i < samples.size(); ++i) user += (i ? "\n" : "") + samples[i];
  TB_ASSIGN(std::string full, complete(config, kStylePrompt, user, 600));
  std::string answer = first_chars(full, kStoredStyleChars);
  // A failed save is returned as the error and the description is lost. The key is not a mailbox
  // key, so the style goes to the main store and serves all mailboxes.
  TB_TRY(state.set("style_guide", answer));
  return answer;
}

}  // namespace ai
