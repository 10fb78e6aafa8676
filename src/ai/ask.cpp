/*
 * Answers a question about the user's mail in two model calls. plan_search turns the question into
 * keywords, a mail query and project ids; ask_mail runs them against the active mailbox and the
 * other accounts' stores, and merge_hits interleaves the results. The merged messages are numbered
 * and sent as excerpts with the second call, and cited_numbers maps the numbers in the answer back
 * to its sources. A failed search or plan narrows the result but does not stop the run, while a
 * failed second call is returned as an error.
 */
#include "ai/ask.h"

#include <algorithm>
#include <limits>
#include <map>
#include <set>

#include "ai/client.h"
#include "ai/local_time.h"
#include "ai/readers.h"
#include "ai/text.h"
#include "app/app_state.h"
#include "app/json_in.h"
#include "app/strip_quoted.h"
#include "mail/mailbox.h"
#include "util/fmt.h"
#include "util/text.h"

namespace ai {
namespace {

constexpr std::size_t kHistoryTurns = 4;
constexpr std::size_t kHistoryAnswerChars = 800;
constexpr uint32_t kGmailIds = 15;
constexpr int64_t kLocalHits = 30;
constexpr int64_t kProjectHits = 12;
constexpr int64_t kOtherMailboxHits = 12;
constexpr std::size_t kExcerptBodyChars = 1500;
// How many of the first numbered messages are listed when the answer cites none.
constexpr std::size_t kUncitedSources = 5;

constexpr const char* kNothingFound =
    "Laiškuose nieko susijusio neradau. Pabandyk paklausti kitaip – pvz. paminėk žmogaus vardą, įmonę ar laiško "
    "temą.";

// plan_search fills the two {} places in order: the day, then the project list.
constexpr const char* kPlanPrompt =
    "Tu padedi rasti informaciją vartotojo el. pašte. Šiandien {}.\n"
    "Iš klausimo sudaryk paieškos planą ir grąžink TIK JSON:\n"
    "{\"keywords\": [...], \"gmail_query\": \"...\", \"projects\": [...]}\n"
    "- keywords: 3–10 paieškos žodžių. Lietuviškiems žodžiams rašyk ŠAKNĮ be galūnės su žvaigždute (pvz. "
    "„susitikimą“ → „susitik*“, „kainos“ → „kain*“, „sutarties“ → „sutart*“). Vardus, įmones, el. pašto adresus, "
    "skaičius rašyk kaip yra. Pridėk sinonimų ir angliškų atitikmenų, jei tikėtina.\n"
    "- gmail_query: Gmail paieškos užklausa (pvz. „from:jonas kaina“, „subject:sutartis after:2026/09/01“) arba "
    "tuščia.\n"
    "- projects: projektų ID iš sąrašo, jei klausimas apie juos (gali būti tuščias).\n"
    "Projektai:\n"
    "{}";

// The three {} places take the user's name, the day and the language, in that order. The [1][4]
// citation form matters: cited_numbers reads one number after each '[', so "[1, 4]" would yield
// just 1.
constexpr const char* kAnswerPrompt =
    "Tu esi {} asmeninis pašto asistentas. Šiandien {}.\n"
    "Atsakyk į klausimą remdamasis TIK pateiktais laiškais.\n"
    "- Prie kiekvieno teiginio nurodyk šaltinį laužtiniuose skliaustuose, pvz. [2] arba [1][4].\n"
    "- Jei laiškai prieštarauja – remkis naujausiu ir paminėk, kad anksčiau buvo kitaip.\n"
    "- Jei atsakymo laiškuose nėra – taip ir pasakyk ir pasiūlyk, ko dar paklausti ar ieškoti. Neišgalvok.\n"
    "- Atsakyk {} kalba, glaustai: pirmiausia tiesioginis atsakymas, po to svarbiausios detalės (datos, sumos, kas "
    "ką pažadėjo). Paprastas tekstas, sąrašams – brūkšneliai, be Markdown.";

std::string projects_text(const std::vector<db::Project>& projects) {
  if (projects.empty()) return "(nėra)";
  std::string out;
  for (std::size_t i = 0; i < projects.size(); ++i) {
    if (i) out += "\n";
    out += util::fmt("{}: {} – {}", projects[i].id, projects[i].name, projects[i].description);
  }
  return out;
}

// Keeps the newest turns, oldest of them first: with 6 turns, `from` is 2 and turns 2 to 5 are
// used. Answers are shortened, questions are not.
std::string history_text(const std::vector<AskTurn>& history) {
  const std::size_t from = history.size() > kHistoryTurns ? history.size() - kHistoryTurns : 0;
  std::string out;
  for (std::size_t i = from; i < history.size(); ++i) {
    if (i > from) out += "\n\n";
    out += util::fmt("Klausimas: {}\nAtsakymas: {}", history[i].q, first_chars(history[i].a, kHistoryAnswerChars));
  }
  return out;
}

// Marks each hit with its mailbox, which merge_hits needs to tell apart equal ids from different
// accounts.
std::vector<HitRecord> tag(std::vector<db::Hit> hits, const std::string& account_id, const std::string& email) {
  std::vector<HitRecord> out;
  out.reserve(hits.size());
  for (auto& h : hits) out.push_back({account_id, email, std::move(h)});
  return out;
}

}  // namespace

Result<AskTurn> read_ask_turn(const nlohmann::ordered_json& v) {
  if (!v.is_object()) return app::json_in::mismatch(v, "struct AskTurn");
  TB_ASSIGN(auto o, app::json_in::Object::of(v));
  AskTurn t;
  TB_ASSIGN(t.q, o.text("q"));
  TB_ASSIGN(t.a, o.text("a"));
  return t;
}

void to_json(nlohmann::ordered_json& j, const AskSource& s) {
  j = nlohmann::ordered_json::object();
  j["n"] = s.n;
  j["account_id"] = s.account_id;
  j["account_email"] = s.account_email;
  j["thread_id"] = s.thread_id;
  j["subject"] = s.subject;
  j["from"] = s.from;
  j["date_ms"] = s.date_ms;
}

void to_json(nlohmann::ordered_json& j, const AskResult& r) {
  j = nlohmann::ordered_json::object();
  j["answer"] = r.answer;
  // The JSON library converts each element through the AskSource overload above.
  j["sources"] = r.sources;
  j["searched"] = r.searched;
}

// Best effort: if the call, the slicing or the reading fails, `plan` stays empty and the search
// runs on the question's own words. Project ids are passed on as the model gave them; ask_mail
// checks them.
SearchPlan plan_search(const AiConfig& config, const std::string& question, const std::string& history,
                       const std::string& today, const std::vector<db::Project>& projects) {
  const std::string system = util::fmt(kPlanPrompt, today, projects_text(projects));
  const std::string user = history.empty() ? util::fmt("Klausimas: {}", question)
                                           : util::fmt("Ankstesnis pokalbis:\n{}\n\nNaujas klausimas: {}", history,
                                                       question);
  AskPlan plan;
  if (auto answer = complete(config, system, user, 400); answer.ok())
    if (auto slice = json_slice(*answer, '{', '}'); slice.ok())
      if (auto read = read_ask_plan(*slice); read.ok()) plan = std::move(read).value();

  SearchPlan out;
  out.keywords = std::move(plan.keywords);
  // Added even when the model gave keywords, so a poor plan cannot lose the user's own words.
  for (auto& w : fallback_keywords(question)) out.keywords.push_back(std::move(w));
  // Sorting brings equal keywords together for std::unique, so one given by both sources is
  // searched once.
  std::stable_sort(out.keywords.begin(), out.keywords.end());
  out.keywords.erase(std::unique(out.keywords.begin(), out.keywords.end()), out.keywords.end());
  out.gmail_query = std::move(plan.gmail_query);
  out.projects = std::move(plan.projects);
  return out;
}

// Takes one hit per group in turn, so a long group cannot crowd out the others: [a1, a2] and [b1]
// give a1, b1, a2. Groups listed earlier go first in each round. The result holds no message
// twice, at most kMaxPerThread from a thread and at most kMaxMerged in all.
std::vector<HitRecord> merge_hits(const std::vector<std::vector<HitRecord>>& groups) {
  std::vector<HitRecord> merged;
  std::vector<std::size_t> cursor(groups.size(), 0);
  std::set<std::string> seen;
  std::map<std::string, std::size_t> per_thread;
  while (true) {
    bool accepted_any = false;
    for (std::size_t g = 0; g < groups.size(); ++g) {
      // A rejected hit does not use up the group's turn; the loop moves on until one is accepted
      // or the group runs out.
      while (cursor[g] < groups[g].size()) {
        const HitRecord& r = groups[g][cursor[g]++];
        const std::string key = r.account_id + "|" + r.hit.id;
        const std::string thread = r.account_id + "|" + r.hit.thread_id;
        // A thread not met before starts at 0 here, and only accepted hits raise its count.
        if (seen.count(key) || per_thread[thread] >= kMaxPerThread) continue;
        seen.insert(key);
        ++per_thread[thread];
        merged.push_back(r);
        accepted_any = true;
        if (merged.size() >= kMaxMerged) return merged;
        break;
      }
    }
    // A round that accepts nothing has run every cursor to its end, so no hits remain.
    if (!accepted_any) return merged;
  }
}

// Numbers come back in the order first cited, each once and within 1 to `count`, so callers may
// index with n - 1. With a count of 5, "[2] [1][2] [9] [x]" gives 2, 1.
std::vector<uint64_t> cited_numbers(std::string_view answer, std::size_t count) {
  std::vector<uint64_t> cited;
  for (std::size_t pos = answer.find('['); pos != std::string_view::npos; pos = answer.find('[', pos + 1)) {
    std::size_t i = pos + 1;
    uint64_t n = 0;
    bool any = false, fits = true;
    for (; i < answer.size() && answer[i] >= '0' && answer[i] <= '9'; ++i) {
      const uint64_t d = static_cast<uint64_t>(answer[i] - '0');
      // Tests before multiplying, because n * 10 + d could wrap round to a small number that looks
      // valid. Once `fits` is false it stays false, and the citation is dropped.
      if (n > (std::numeric_limits<uint64_t>::max() - d) / 10) fits = false;
      if (fits) n = n * 10 + d;
      any = true;
    }
    if (!any || !fits || n < 1 || n > count) continue;
    if (std::find(cited.begin(), cited.end(), n) == cited.end()) cited.push_back(n);
  }
  return cited;
}

// Errors come from an empty question, missing AI settings or the final model call; failed searches
// merely leave out their hits.
Result<AskResult> ask_mail(app::AppState& state, const std::string& raw_question, const std::vector<AskTurn>& history) {
  const std::string question(util::text::trim(raw_question));
  if (question.empty()) return err("Įrašyk klausimą");
  TB_ASSIGN(AiConfig config, state.ai("ask"));
  const std::string day = today();
  const std::string past = history_text(history);

  const db::DbPtr store = state.db();
  // A copy, so the id compared below stays the same throughout the model calls.
  const accounts::Account active = state.account();
  const std::vector<db::Project> projects = store->projects().value_or({});
  const SearchPlan plan = plan_search(config, question, past, day, projects);
  const std::string own = state.setting("account_email");

  std::vector<std::vector<HitRecord>> groups;
  const std::string query(util::text::trim(plan.gmail_query));
  if (!query.empty()) {
    auto box = mail::mailbox_of(state);
    // The query can succeed and still hold no id list, so both are tested. The outcome of the
    // fetch is ignored: hits_by_ids then works with what the store has.
    if (auto ids = box->find_ids(query, kGmailIds); ids.ok() && ids.value()) {
      (void)box->fetch_ids(*ids.value(), false);
      groups.push_back(tag(store->hits_by_ids(*ids.value()), active.id, own));
    }
  }
  groups.push_back(tag(store->search_text(plan.keywords, kLocalHits).value_or({}), active.id, own));
  for (int64_t id : plan.projects) {
    // The model may return an id that is not in the list, and such ids are dropped.
    const bool known = std::any_of(projects.begin(), projects.end(), [&](const db::Project& p) { return p.id == id; });
    if (known) groups.push_back(tag(store->project_hits(id, kProjectHits).value_or({}), active.id, own));
  }
  // The accounts are copied out so that their databases are opened and searched after the callback
  // has returned.
  const auto others = state.read_accounts([&](const accounts::Store& reg) {
    std::vector<accounts::Account> out;
    for (const auto& a : reg.accounts)
      if (a.id != active.id) out.push_back(a);
    return out;
  });
  for (const auto& account : others) {
    auto other = state.open_db(account);
    // One mailbox that cannot be opened must not spoil the answer from the rest.
    if (!other.ok()) continue;
    std::string email = account.email;
    // The registry may hold no address for an account; its own store is asked next.
    if (email.empty()) email = (*other)->get_setting("account_email").value_or("");
    groups.push_back(tag((*other)->search_text(plan.keywords, kOtherMailboxHits).value_or({}), account.id, email));
  }

  AskResult result;
  // Counts hits before merging, so a message found by two groups counts twice.
  for (const auto& g : groups) result.searched += g.size();
  const std::vector<HitRecord> merged = merge_hits(groups);
  // With nothing to quote, the second model call is skipped.
  if (merged.empty()) {
    result.answer = kNothingFound;
    return result;
  }

  // Numbering: thread by thread in the order of first appearance, oldest first
  // inside a thread.
  std::vector<std::string> thread_order;
  for (const auto& r : merged) {
    const std::string key = r.account_id + "|" + r.hit.thread_id;
    if (std::find(thread_order.begin(), thread_order.end(), key) == thread_order.end()) thread_order.push_back(key);
  }
  std::vector<AskSource> numbered;
  std::string excerpts;
  for (const auto& key : thread_order) {
    // Pointers into `merged`, which is const and so does not move them.
    std::vector<const HitRecord*> in_thread;
    for (const auto& r : merged)
      if (r.account_id + "|" + r.hit.thread_id == key) in_thread.push_back(&r);
    std::stable_sort(in_thread.begin(), in_thread.end(),
                     [](const HitRecord* a, const HitRecord* b) { return a->hit.internal_date < b->hit.internal_date; });
    for (const HitRecord* r : in_thread) {
      // Position plus one, which lets a cited n be found at numbered[n - 1]. If the merged order
      // is thread A dated 20, thread B dated 5, thread A dated 10, the numbers go to A at 10, A at
      // 20, then B at 5.
      const uint64_t n = numbered.size() + 1;
      numbered.push_back({n, r->account_id, r->account_email, r->hit.thread_id, r->hit.subject, r->hit.from_addr,
                          r->hit.internal_date});
      // The mailbox is named just for messages from other accounts.
      const std::string mailbox = r->account_id != active.id ? util::fmt(" | Dėžutė: {}", r->account_email) : "";
      // Quoted text is stripped before the body is cut, so old replies do not use up the 1500
      // characters meant for the message itself.
      excerpts += util::fmt("[{}] {} | Nuo: {} | Kam: {} | Tema: {}{}\n{}\n\n", n,
                            local_time(r->hit.internal_date, "%Y-%m-%d %H:%M"), inert(r->hit.from_addr),
                            inert(r->hit.to_addr), inert(one_line_bounded(r->hit.subject, 500)), mailbox,
                            inert(first_chars(app::strip_quoted(r->hit.body_text), kExcerptBodyChars)));
    }
  }

  const std::string name = config.user_name.empty() ? "vartotojo" : config.user_name;
  const std::string lang = config.summary_lang.empty() ? "lietuvių" : config.summary_lang;
  const std::string system = util::fmt(kAnswerPrompt, name, day, lang);
  std::string user;
  if (!past.empty()) user = util::fmt("Ankstesnis pokalbis:\n{}\n\n", past);
  user += util::fmt("Laiškai:\n{}\n\nKlausimas: {}", excerpts, question);
  TB_ASSIGN(std::string answer, complete(config, system, user, 1500));
  result.answer = plain_text(answer);

  // Citations are read from the cleaned text the user will see, so the listed sources match the
  // numbers shown there.
  const std::vector<uint64_t> cited = cited_numbers(result.answer, numbered.size());
  if (cited.empty()) {
    // `numbered` has at least one entry here, as an empty merge returned earlier.
    numbered.resize(std::min(numbered.size(), kUncitedSources));
    result.sources = std::move(numbered);
  } else {
    // Sources follow the order of citation but keep their original n, so [4] in the answer still
    // points at source 4.
    for (uint64_t n : cited) result.sources.push_back(numbered[n - 1]);
  }
  return result;
}

}  // namespace ai
