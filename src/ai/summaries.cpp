/*
 * Produces two kinds of summary with the AI provider. A thread summary is looked up in the store
 * by thread and newest message, and is requested only when that finds nothing or a new one is
 * forced. One-line summaries are requested by several worker threads that share one queue; the
 * calling thread waits for them all and then does the storing itself.
 */
#include "ai/summaries.h"

#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "ai/client.h"
#include "ai/text.h"
#include "app/app_state.h"
#include "util/fmt.h"

namespace ai {
namespace {

// The first "{}" is the user's name and the second the language, so the arguments in
// thread_summary must keep that order.
constexpr const char* kThreadPrompt =
    "Tu esi el. pašto asistentas, padedantis {}. Apibendrink laiškų giją kalba: {}.\n"
    "Formatas:\n"
    "- 1–2 sakiniai: apie ką gija ir kokia dabartinė būsena.\n"
    "- „Reikia iš tavęs:“ ir punktų sąrašas su konkrečiais veiksmais, terminais, sumomis (jei yra). Jei nieko "
    "nereikia – parašyk „Veiksmų nereikia.“\n"
    "Būk glaustas, nekartok viso teksto.";

constexpr const char* kOneLinePrompt =
    "Tu esi el. pašto asistentas. Parašyk VIENĄ sakinį (iki 18 žodžių) kalba: {}. Pasakyk, ko nori siuntėjas arba "
    "kas svarbiausia. Jokių įžangų, kabučių ar emoji.";

std::string lang_of(const AiConfig& c) { return c.summary_lang.empty() ? "lietuvių" : c.summary_lang; }

// The requests of one command. Workers own a share of it, so nothing they
// touch lives on the command's stack.
struct SummaryJob {
  // Set before the first worker starts and only read afterwards, so workers use it without the
  // lock.
  AiConfig config;
  // Guards `waiting` and `finished` while workers run.
  std::mutex mu;
  std::deque<db::Message> waiting;
  std::vector<std::pair<std::string, Result<std::string>>> finished;  // in finishing order
};

// Takes one message at a time until the queue is empty. The lock is held to take a message and to
// add a result, but not during the request; otherwise the requests would run one by one.
void work(const std::shared_ptr<SummaryJob>& job) {
  while (true) {
    db::Message m;
    {
      std::lock_guard lock(job->mu);
      if (job->waiting.empty()) return;
      m = std::move(job->waiting.front());
      job->waiting.pop_front();
    }
    Result<std::string> r = one_line_summary(job->config, m);
    std::lock_guard lock(job->mu);
    // Failures are kept as well, since the caller decides what they mean for the whole command.
    job->finished.emplace_back(m.id, std::move(r));
  }
}

}  // namespace

Result<std::string> thread_summary(const AiConfig& config, const std::vector<db::Message>& messages) {
  const std::string name = config.user_name.empty() ? "vartotojui" : config.user_name;
  TB_ASSIGN(std::string answer,
            complete(config, util::fmt(kThreadPrompt, name, lang_of(config)), thread_as_text(messages), 600));
  return first_chars(answer, kStoredSummaryChars);
}

// An empty optional is not an error: no message is left without drafts and trash, or `cached_only`
// found no stored summary. With both `force` and `cached_only` the cache is skipped and the result
// is empty.
Result<std::optional<std::string>> summarize_thread(app::AppState& state, const std::string& thread_id, bool force,
                                                    bool cached_only) {
  const db::DbPtr store = state.db();
  TB_ASSIGN(std::vector<db::Message> all, store->thread(thread_id));
  std::vector<db::Message> kept;
  for (auto& m : all)
    if (!has_label(m.labels, "DRAFT") && !has_label(m.labels, "TRASH")) kept.push_back(std::move(m));
  if (kept.empty()) return std::optional<std::string>{};
  // Taken after the filter, so adding a draft does not change the key of the cached summary. It
  // relies on the store giving the oldest message first.
  const std::string newest = kept.back().id;
  if (!force)
    if (auto cached = store->thread_summary(thread_id, newest)) return std::optional<std::string>(std::move(*cached));
  if (cached_only) return std::optional<std::string>{};
  TB_ASSIGN(AiConfig config, state.ai("thread_summary"));
  TB_ASSIGN(std::string summary, thread_summary(config, kept));
  TB_TRY(store->set_thread_summary(thread_id, newest, summary));
  return std::optional<std::string>(std::move(summary));
}

// The body is cut after inert, so the marks inert adds count toward the 4000 characters.
Result<std::string> one_line_summary(const AiConfig& config, const db::Message& m) {
  const std::string user =
      util::fmt("Nuo: {}\nTema: {}\n\n{}", inert(m.from_addr), inert(m.subject), truncate(inert(m.body_text), 4000));
  TB_ASSIGN(std::string answer, complete(config, util::fmt(kOneLinePrompt, lang_of(config)), user, 120));
  return one_line_bounded(answer, kStoredOneLineChars);
}

std::size_t summary_workers(Provider provider) {
  return provider == Provider::ClaudeCode || provider == Provider::Custom ? 2 : 4;
}

// Messages that are not found or already have a summary are skipped and do not appear in the
// result, which follows finishing order, not the order of `ids`.
Result<std::vector<std::pair<std::string, std::string>>> summarize_messages(app::AppState& state,
                                                                             const std::vector<std::string>& ids) {
  TB_ASSIGN(AiConfig config, state.ai("summary"));
  const db::DbPtr store = state.db();
  auto job = std::make_shared<SummaryJob>();
  for (const auto& id : ids) {
    TB_ASSIGN(std::optional<db::Message> m, store->get(id));
    if (m && !m->summary) job->waiting.push_back(std::move(*m));
  }
  // Never more threads than messages; the provider is read here because the next line moves the
  // config away.
  const std::size_t n = std::min(summary_workers(config.provider), job->waiting.size());
  job->config = std::move(config);
  {
    // Every worker ends before the results are read, whatever happens next.
    std::vector<std::jthread> workers;
    workers.reserve(n);
    // Leaving this block destroys the jthreads, which joins them; that is why `finished` can be
    // read below without the lock.
    for (std::size_t i = 0; i < n; ++i) workers.emplace_back([job] { work(job); });
  }

  std::vector<std::pair<std::string, std::string>> stored;
  std::optional<std::string> last_failure;
  for (auto& [id, r] : job->finished) {
    if (!r.ok()) {
      last_failure = r.error();
      continue;
    }
    TB_TRY(store->set_summary(id, *r));
    stored.emplace_back(id, std::move(*r));
  }
  // An error is reported only if nothing succeeded: with one success out of three, the caller gets
  // that one and no error.
  if (stored.empty() && last_failure) return err(*last_failure);
  return stored;
}

}  // namespace ai
