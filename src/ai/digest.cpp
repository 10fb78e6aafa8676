/*
 * Builds the daily digest in three steps: recent threads are written into one text under
 * T-numbered headers, a single model call turns that text into JSON, and the items of the JSON are
 * tied back to their threads. The state overload gathers the mail and calls the config overload,
 * which does the prompt, the call and the parsing. The numbering is the contract between them:
 * thread Tn is ids[n - 1], and `subjects` grows in step with `ids` so the same index serves both.
 * With no active threads the model is not called.
 */
#include "ai/digest.h"

#include <algorithm>

#include "ai/client.h"
#include "ai/local_time.h"
#include "ai/text.h"
#include "ai/usage.h"
#include "app/app_state.h"
#include "app/strip_quoted.h"
#include "util/text.h"
#include "util/fmt.h"

namespace ai {
namespace {

// A soft limit: it is checked after a whole thread has been appended, so the text can end somewhat
// above it.
constexpr std::size_t kMaxTextBytes = 60'000;
constexpr std::size_t kMessagesPerThread = 4;
constexpr std::size_t kBodyChars = 700;

// The four `{}` are filled by position: user name, date, language, time window. The JSON keys must
// match those read_digest knows, since it skips unknown ones: a key renamed only here would leave
// its list empty without an error.
constexpr const char* kDigestPrompt =
    "Tu esi {} asmeninis pašto asistentas. Šiandien {}. Kalba: {}.\n"
    "Peržiūrėk {} susirašinėjimus (gijos pažymėtos T1, T2…; „AŠ“ – mano išsiųsti laiškai) ir grąžink TIK JSON:\n"
    "{\"summary\": \"1–2 sakiniai: kas svarbiausia\",\n"
    "\"answered\": [{\"t\": \"T3\", \"text\": \"Kam ką atsakiau / kas uždaryta\"}],\n"
    "\"open\": [{\"t\": \"T1\", \"text\": \"Kas laukia mano atsakymo ar veiksmo – ko nori, terminas\"}],\n"
    "\"dev_tasks\": [{\"t\": \"T2\", \"text\": \"Konkreti užduotis programuotojams: kas, kur, ką padaryti\"}],\n"
    "\"billing\": [{\"t\": \"T4\", \"text\": \"Klientas / projektas – atliktas ar sutartas darbas\", \"amount\": "
    "\"suma su valiuta arba tuščia\"}],\n"
    "\"other\": \"viena eilutė apie pranešimus ir nesvarbius laiškus arba tuščia\"}\n"
    "Taisyklės:\n"
    "- answered: gijos, kur paskutinis laiškas yra MANO arba klausimas išspręstas / padėkota („Ačiū, veikia“).\n"
    "- open: tik tai, kas tikrai laukia mano veiksmo (paskutinis laiškas ne mano ir jame klausimas, prašymas, "
    "problema).\n"
    "- dev_tasks: klientų prašymai, klaidos, pakeitimai svetainėse ar sistemose, kuriuos turi atlikti programuotojai "
    "(Dravena kūrėjai). Rašyk taip, kad galėčiau tiesiog persiųsti: aiškiai, su nuorodomis / puslapiais, jei "
    "minimi.\n"
    "- billing: atlikti ar užsakyti mokami darbai, sutartos kainos, sąskaitų prašymai – ką įsirašyti sąskaitai. "
    "Sumą rašyk tik jei ji paminėta laiškuose.\n"
    "- Neišgalvok. Tuščius sąrašus palik []. Kiekvienas punktas – vienas trumpas sakinys.";

// Blank items go first, so they never reach the page as empty rows. Amounts are left alone here
// and trimmed later in mapped.
void clean(std::vector<DigestItem>& items) {
  std::erase_if(items, [](const DigestItem& i) { return util::text::trim(i.text).empty(); });
  for (auto& i : items) i.text = plain_text(i.text);
}

std::vector<DigestItemOut> mapped(const std::vector<DigestItem>& items, const std::vector<std::string>& ids,
                                  const std::vector<std::string>& subjects) {
  std::vector<DigestItemOut> out;
  for (const auto& i : items) {
    DigestItemOut o{"", "", i.text, std::string(util::text::trim(i.amount))};
    // The mark comes from the model, so it is checked before it is used as an index: "T3" gives
    // index 2, while "T0", a number too high or an unreadable mark leaves thread and subject empty
    // but keeps the item. The bound is `subjects`, which can be shorter than `ids` when the size
    // limit stopped the loop.
    if (auto n = thread_mark(i.t); n && *n >= 1 && *n <= subjects.size()) {
      o.thread_id = ids[*n - 1];
      o.subject = subjects[*n - 1];
    }
    out.push_back(std::move(o));
  }
  return out;
}

}  // namespace

// The JSON library finds these overloads by argument type, and the lists in DigestOut are written
// through this one. ordered_json keeps the members in the order they are assigned.
void to_json(nlohmann::ordered_json& j, const DigestItemOut& i) {
  j = nlohmann::ordered_json::object();
  j["thread_id"] = i.thread_id;
  j["subject"] = i.subject;
  j["text"] = i.text;
  j["amount"] = i.amount;
}

void to_json(nlohmann::ordered_json& j, const DigestOut& d) {
  j = nlohmann::ordered_json::object();
  j["summary"] = d.summary;
  j["answered"] = d.answered;
  j["open"] = d.open;
  j["dev_tasks"] = d.dev_tasks;
  j["billing"] = d.billing;
  j["other"] = d.other;
  j["threads"] = d.threads;
}

int64_t digest_days(std::optional<int64_t> days) { return days ? std::clamp<int64_t>(*days, 1, 31) : 1; }

Result<DigestAi> daily_digest(const AiConfig& config, const std::string& thread_text, const std::string& window,
                              const std::string& day) {
  const std::string name = config.user_name.empty() ? "vartotojo" : config.user_name;
  const std::string lang = config.summary_lang.empty() ? "lietuvių" : config.summary_lang;
  TB_ASSIGN(std::string answer, complete(config, util::fmt(kDigestPrompt, name, day, lang, window), thread_text, 2500));
  // Takes the object out of the answer first, because read_digest accepts nothing but JSON and a
  // model may put words around it.
  TB_ASSIGN(std::string slice, json_slice(answer, '{', '}'));
  auto read = read_digest(slice);
  if (!read.ok()) return err(util::fmt("Nepavyko perskaityti AI atsakymo: {}", read.error()));
  DigestAi d = std::move(read).value();
  clean(d.answered);
  clean(d.open);
  clean(d.dev_tasks);
  clean(d.billing);
  d.summary = plain_text(d.summary);
  return d;
}

Result<DigestOut> daily_digest(app::AppState& state, std::optional<int64_t> days_arg) {
  TB_ASSIGN(AiConfig config, state.ai("digest"));
  const int64_t days = digest_days(days_arg);
  const int64_t since = now_ms() - days * 86'400'000;
  const db::DbPtr store = state.db();
  const std::string own = util::text::lower(state.setting("account_email"));
  // A failed project query only costs the project labels in the headers; the digest goes on.
  const std::vector<db::Project> projects = store->projects().value_or({});
  TB_ASSIGN(std::vector<std::string> ids, store->active_threads(since, days == 1 ? 35 : 45));
  if (ids.empty()) {
    DigestOut out;
    out.summary = util::fmt("Per {} naujų laiškų nebuvo.",
                            days == 1 ? std::string("paskutines 24 val.") : util::fmt("{} d.", days));
    return out;
  }

  std::string text;
  std::vector<std::string> subjects;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    std::vector<db::Message> kept;
    // A thread that cannot be read counts as empty and is skipped below, so one bad thread does
    // not end the digest.
    for (auto& m : store->thread(ids[i]).value_or({}))
      if (!has_label(m.labels, "SPAM") && !has_label(m.labels, "DRAFT") && !has_label(m.labels, "TRASH"))
        kept.push_back(std::move(m));
    if (kept.empty()) {
      // The empty entry holds this thread's place. Without it every later subject would shift and
      // Tn would point at the wrong thread.
      subjects.emplace_back();
      continue;
    }
    subjects.push_back(kept.front().subject);
    std::string project;
    if (auto pid = store->thread_project(ids[i]))
      for (const auto& p : projects)
        if (p.id == *pid) project = util::fmt(" | Projektas: {}", p.name);
    text += util::fmt("=== T{} | Tema: {}{}\n", i + 1, inert(one_line_bounded(kept.front().subject, 500)), project);
    // Keeps the newest end of the thread: with 7 messages `from` is 3 and messages 3 to 6 are
    // written; with 4 or fewer it is 0.
    const std::size_t from = kept.size() > kMessagesPerThread ? kept.size() - kMessagesPerThread : 0;
    for (std::size_t k = from; k < kept.size(); ++k) {
      const db::Message& m = kept[k];
      // The address test needs a non-empty `own`, because searching for "" succeeds in any string
      // and would mark every sender as the user.
      const bool mine = has_label(m.labels, "SENT") ||
                        (!own.empty() && util::text::lower(m.from_addr).find(own) != std::string::npos);
      // Another sender's name never reads as the user's own mark.
      std::string who = mine ? std::string("AŠ") : inert(one_line_bounded(m.from_addr, 500));
      // The test includes the colon because the name is written with one right after it, and inert
      // may treat the two together differently from the name alone.
      if (!mine && inert(who + ":") != who + ":") who = "\u203A " + who;
      // Quoted text is removed before the cut, so the 700 characters are spent on what this
      // message adds.
      text += util::fmt("[{}] {}:\n{}\n\n", local_time(m.internal_date, "%m-%d %H:%M"), who,
                        inert(first_chars(app::strip_quoted(m.body_text), kBodyChars)));
    }
    if (text.size() > kMaxTextBytes) break;
  }
  // Added after the loop, so the size limit does not drop this line.
  if (const int64_t c = store->newsletter_count(since); c > 0)
    text += util::fmt("(Be to, gauta naujienlaiškių / reklamos: {})\n", c);

  const std::string window = days == 1 ? std::string("paskutinių 24 valandų") : util::fmt("paskutinių {} dienų", days);
  TB_ASSIGN(DigestAi answer, daily_digest(config, text, window, today()));
  DigestOut out;
  out.summary = std::move(answer.summary);
  out.other = std::move(answer.other);
  out.answered = mapped(answer.answered, ids, subjects);
  out.open = mapped(answer.open, ids, subjects);
  out.dev_tasks = mapped(answer.dev_tasks, ids, subjects);
  out.billing = mapped(answer.billing, ids, subjects);
  // Counts the active threads found, including those skipped or not reached above.
  out.threads = ids.size();
  return out;
}

}  // namespace ai
