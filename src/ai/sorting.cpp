/*
 * Asks an AI provider to put threads into categories, propose projects and match threads to
 * projects. Functions that take a config make one request and return the checked answer without
 * touching the store; those that take the app state pick the messages and call them. Categories
 * and project links are then saved, while suggestions are only returned. An answer passes through
 * json_slice, read_answer and a check of its shape before its values are used. Batches run one
 * after another and are saved in turn, so an error in a later batch leaves earlier results stored.
 */
#include "ai/sorting.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <set>

#include "ai/answer.h"
#include "ai/client.h"
#include "ai/text.h"
#include "app/app_state.h"
#include "mail/mailbox.h"
#include "util/fmt.h"
#include "util/text.h"

namespace ai {
namespace {

using nlohmann::json;
using util::text::trim;

// The four category words must match the ones categorize accepts: a word added only here would be
// stored as "other".
constexpr const char* kCategorizePrompt =
    "Tu rūšiuoji el. laiškus. Kategorijos:\n"
    "reply – laiškas iš žmogaus, kuris laukia mano atsakymo ar veiksmo (klausimas, prašymas, pasiūlymas, "
    "susitikimas);\n"
    "SVARBU: padėkos ir užbaigiantys laiškai, į kuriuos atsakyti nereikia („Ačiū, viskas veikia“, „Gavau, dėkui“, "
    "„Puiku, susitariam“, „OK“, „Geros dienos“) – NE reply, o info;\n"
    "info – automatiniai ar informaciniai laiškai: kvitai, sąskaitos, patvirtinimai, pranešimai, saugumo "
    "įspėjimai;\n"
    "newsletter – naujienlaiškiai, reklama, akcijos, prenumeratos;\n"
    "other – visa kita.\n"
    "Atsakyk TIK JSON objektu {\"<id>\": \"<kategorija>\"} be jokio kito teksto.";

// The keys "name" and "description" are the ones suggest_projects looks up, so both places change
// together.
constexpr const char* kSuggestPrompt =
    "Tu padedi susitvarkyti el. paštą. Pagal laiškų sąrašą nustatyk, kokiuose projektuose, veiklose ar su kokiais "
    "klientais / partneriais dirba šio pašto savininkas. Pasiūlyk 3–10 projektų, į kuriuos būtų prasminga "
    "suskirstyti laiškus. Neįtrauk naujienlaiškių, reklamos ar sistemos pranešimų kaip atskirų projektų, nebent jie "
    "aiškiai susiję su veikla. Pavadinimai trumpi (1–3 žodžiai), aprašymas – vienas sakinys: apie ką projektas, "
    "kokie siuntėjai / domenai / temos jam priklauso. Rašyk lietuviškai. Atsakyk TIK JSON masyvu [{\"name\": "
    "\"...\", \"description\": \"...\"}].";

// The "{}" takes the project list built in assign_projects. The answer 0 stands for no project,
// which is also what project_value falls back to.
constexpr const char* kAssignPrompt =
    "Tu skirstai el. laiškus pagal projektus. Projektai (id: pavadinimas – aprašymas):\n"
    "{}\n"
    "\n"
    "Kiekvienam laiškui parink vieno projekto id. Jei laiškas aiškiai nepriklauso nė vienam projektui (reklama, "
    "naujienlaiškiai, asmeniniai ar nesusiję laiškai) – 0. Abejodamas rinkis 0. Atsakyk TIK JSON objektu {\"<laiško "
    "id>\": <projekto id>} be jokio kito teksto.";

// Parses what json_slice cut out and puts a common prefix before the parser's error. Whether the
// value is an object or an array is left to the caller.
Result<json> read_answer(std::string_view slice) {
  auto parsed = parse_reply(slice);
  if (!parsed.ok()) return err(util::fmt("Nepavyko perskaityti AI atsakymo: {}", parsed.error()));
  return std::move(parsed).value();
}

// Takes the list by value so its elements can be moved out, not copied. The last batch holds the
// remainder: 45 messages in batches of 20 give 20, 20 and 5. An empty list gives no batch, hence
// no request; `size` must be above zero or the loop would not advance.
template <class T>
std::vector<std::vector<T>> batches(std::vector<T> all, std::size_t size) {
  std::vector<std::vector<T>> out;
  for (std::size_t i = 0; i < all.size(); i += size)
    out.emplace_back(std::make_move_iterator(all.begin() + i),
                     std::make_move_iterator(all.begin() + std::min(all.size(), i + size)));
  return out;
}

}  // namespace

// A thread the answer leaves out gets no pair, so the result can be shorter than the batch. Pairs
// come in the key order of the JSON object, not in message order.
Result<std::vector<std::pair<std::string, std::string>>> categorize(const AiConfig& config,
                                                                    const std::vector<db::Message>& messages) {
  std::string user;
  std::set<std::string> asked;
  for (std::size_t i = 0; i < messages.size(); ++i) {
    const db::Message& m = messages[i];
    asked.insert(m.thread_id);
    // The newlines become spaces because the prompt lists one message per line, with the thread id
    // first for the model to use as its key.
    std::string body = first_chars(m.body_text, 300);
    std::replace(body.begin(), body.end(), '\n', ' ');
    if (i) user += "\n";
    user += util::fmt("{} | Nuo: {} | Tema: {} | {}", m.thread_id, inert(m.from_addr),
                      inert(one_line_bounded(m.subject, 500)), inert(body));
  }
  TB_ASSIGN(std::string answer, complete(config, kCategorizePrompt, user, 1500));
  // Checked by hand, not with TB_ASSIGN, so that the error speaks of sorting and replaces the
  // general text of json_slice.
  auto slice = json_slice(answer, '{', '}');
  if (!slice.ok()) return err("AI grąžino netinkamą atsakymą rūšiavimui");
  TB_ASSIGN(json obj, read_answer(*slice));
  if (!obj.is_object()) return err("Nepavyko perskaityti AI atsakymo: laukta objekto");
  // Values are checked before the first one is used: a single value that is not text rejects the
  // whole batch, even under an id that was not asked about.
  for (const auto& [k, v] : obj.items())
    if (!v.is_string()) return err(util::fmt("Nepavyko perskaityti AI atsakymo: `{}` reikšmė ne tekstas", k));
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& [k, v] : obj.items()) {
    // An id the model made up is dropped here, so the caller cannot set a category on a thread
    // outside the batch.
    if (!asked.count(k)) continue;
    std::string word = util::text::lower(util::text::trim(v.get<std::string>()));
    // After trimming and lowering, " Reply " counts as "reply", while an unlisted word such as
    // "spam" turns into "other".
    if (word != "reply" && word != "info" && word != "newsletter" && word != "other") word = "other";
    out.emplace_back(k, std::move(word));
  }
  return out;
}

// Handles at most kCategorizeMax threads per call, which is three requests of 20 for a full 60.
// The result counts the categories written, not the threads sent.
Result<uint64_t> categorize_inbox(app::AppState& state) {
  TB_ASSIGN(AiConfig config, state.ai("categorize"));
  const db::DbPtr store = state.db();
  TB_ASSIGN(std::vector<db::Message> selection, store->uncategorized_inbox(kCategorizeMax));
  uint64_t count = 0;
  for (const auto& batch : batches(std::move(selection), kCategorizeBatch)) {
    TB_ASSIGN(auto pairs, categorize(config, batch));
    for (const auto& [thread, category] : pairs) {
      TB_TRY(store->set_category(thread, category));
      ++count;
    }
  }
  return count;
}

// An ordered_json keeps insertion order, so "name" is written before "description".
void to_json(nlohmann::ordered_json& j, const ProjectSuggestion& s) {
  j = nlohmann::ordered_json::object();
  j["name"] = s.name;
  j["description"] = s.description;
}

// Besides the objects the prompt asks for, an entry may be an array of one or two texts, such as
// ["Alpha", "Client work"]. One malformed entry fails the whole list, but an entry with a blank
// name is merely left out.
Result<std::vector<ProjectSuggestion>> suggest_projects(const AiConfig& config,
                                                        const std::vector<db::Message>& messages) {
  TB_ASSIGN(std::string answer, complete(config, kSuggestPrompt, mail_lines(messages, 160), 1500));
  TB_ASSIGN(std::string slice, json_slice(answer, '[', ']'));
  TB_ASSIGN(json list, read_answer(slice));
  if (!list.is_array()) return err("Nepavyko perskaityti AI atsakymo: laukta masyvo");
  std::vector<ProjectSuggestion> out;
  for (const json& r : list) {
    ProjectSuggestion s;
    if (r.is_object()) {
      auto name = r.find("name");
      if (name == r.end() || !name->is_string()) return err("Nepavyko perskaityti AI atsakymo: trūksta `name`");
      s.name = name->get<std::string>();
      // A missing description stays empty; one that is present but not text, null included, is an
      // error.
      if (auto d = r.find("description"); d != r.end()) {
        if (!d->is_string()) return err("Nepavyko perskaityti AI atsakymo: `description` ne tekstas");
        s.description = d->get<std::string>();
      }
    } else if (r.is_array() && !r.empty() && r.size() <= 2 && r[0].is_string() &&
               (r.size() == 1 || r[1].is_string())) {
      s.name = r[0].get<std::string>();
      if (r.size() == 2) s.description = r[1].get<std::string>();
    } else {
      return err("Nepavyko perskaityti AI atsakymo: netinkamas projekto įrašas");
    }
    // Trimming serves the test only; the name is passed on with its blanks.
    if (!util::text::trim(s.name).empty()) out.push_back(std::move(s));
  }
  return out;
}

Result<std::vector<ProjectSuggestion>> suggest_projects(app::AppState& state) {
  TB_ASSIGN(AiConfig config, state.ai("projects"));
  const db::DbPtr store = state.db();
  (void)mail::mailbox_of(state)->fetch_sent(40);
  // The result of fetch_sent is ignored, so a failure it reports does not stop the suggestions;
  // they use what the store returns.
  TB_ASSIGN(std::vector<db::Message> selection, store->recent_for_projects(150));
  if (selection.size() < 5) return err("Per mažai laiškų projektams nustatyti");
  return suggest_projects(config, selection);
}

// `id` stays 0 unless the value is a whole number that fits int64_t, and the last step turns an id
// that is not in the list into 0 as well. A fraction such as 3.5, a bool or null matches no
// branch.
int64_t project_value(const json& v, const std::vector<db::Project>& projects) {
  int64_t id = 0;
  // This test comes first because is_number_integer is true for unsigned numbers too. A value
  // above the int64_t maximum leaves 0 and does not wrap to a negative id.
  if (v.is_number_unsigned()) {
    if (v.get<uint64_t>() <= uint64_t(std::numeric_limits<int64_t>::max())) id = v.get<int64_t>();
  } else if (v.is_number_integer()) {
    id = v.get<int64_t>();
  } else if (v.is_string()) {
    const std::string s(util::text::trim(v.get_ref<const std::string&>()));
    std::string_view digits = s;
    bool negative = false;
    // from_chars takes no sign for an unsigned type, so one sign is removed first: "+7" gives 7,
    // while "+-7" fails at the second sign and gives 0.
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
      negative = digits.front() == '-';
      digits.remove_prefix(1);
    }
    uint64_t n = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    // The digits must run to the end of the text: "12a", "+", an empty text and a number too large
    // for uint64_t all give 0.
    const bool whole = !digits.empty() && ec == std::errc() && end == digits.data() + digits.size();
    if (whole && !negative && n <= uint64_t(std::numeric_limits<int64_t>::max())) id = static_cast<int64_t>(n);
    // The negative range reaches one further than the positive one. Unsigned `0 - n` wraps, so n =
    // 5 becomes 2^64 - 5, which the cast turns into -5.
    if (whole && negative && n <= uint64_t(std::numeric_limits<int64_t>::max()) + 1)
      id = static_cast<int64_t>(0 - n);
  }
  const bool known = std::any_of(projects.begin(), projects.end(), [&](const db::Project& p) { return p.id == id; });
  return known ? id : 0;
}

// Returns one pair per message in the given order. It looks up only the ids that were sent, so
// extra keys in the answer have no effect.
Result<std::vector<std::pair<std::string, int64_t>>> assign_projects(const AiConfig& config,
                                                                     const std::vector<db::Project>& projects,
                                                                     const std::vector<db::Message>& messages) {
  std::string lines;
  for (std::size_t i = 0; i < projects.size(); ++i)
    lines += (i ? "\n" : "") + util::fmt("{}: {} – {}", projects[i].id, projects[i].name, projects[i].description);
  TB_ASSIGN(std::string answer, complete(config, util::fmt(kAssignPrompt, lines), mail_lines(messages, 250), 1500));
  TB_ASSIGN(std::string slice, json_slice(answer, '{', '}'));
  TB_ASSIGN(json obj, read_answer(slice));
  if (!obj.is_object()) return err("Nepavyko perskaityti AI atsakymo: laukta objekto");
  std::vector<std::pair<std::string, int64_t>> out;
  for (const auto& m : messages) {
    auto it = obj.find(m.thread_id);
    // A thread the answer skips counts as 0, the same as an explicit "no project".
    out.emplace_back(m.thread_id, it == obj.end() ? 0 : project_value(*it, projects));
  }
  return out;
}

Result<uint64_t> assign_projects(app::AppState& state, std::optional<int64_t> limit) {
  // The store reads a negative limit as none at all: every thread sent.
  if (limit && *limit < 0) return err("Netinkamas laiškų skaičius: jis negali būti neigiamas");
  const db::DbPtr store = state.db();
  TB_ASSIGN(std::vector<db::Project> projects, store->projects());
  // Without projects there is nothing to choose from, so it ends before the AI settings are asked
  // for.
  if (projects.empty()) return uint64_t{0};
  TB_ASSIGN(AiConfig config, state.ai("projects"));
  TB_ASSIGN(std::vector<db::Message> selection, store->unassigned_threads(limit.value_or(50)));
  uint64_t count = 0;
  for (const auto& batch : batches(std::move(selection), kAssignBatch)) {
    TB_ASSIGN(auto pairs, assign_projects(config, projects, batch));
    for (const auto& [thread, project] : pairs) {
      // A 0 is written too, but only threads that got a project are counted.
      TB_TRY(store->set_thread_project(thread, project, false));
      if (project > 0) ++count;
    }
  }
  return count;
}

}  // namespace ai
