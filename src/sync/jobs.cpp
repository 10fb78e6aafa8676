#include "sync/jobs.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "db/usage_buffer.h"
#include "util/runtime.h"
#include "app/cal_prefs.h"
#include "mail/mailbox.h"
#include "mail/send.h"
#include "sync/new_mail.h"

namespace mailsync {
namespace {

// The loop's pause ends early when the program shuts down.
std::mutex g_stop_mu;
std::condition_variable g_stop_cv;
bool g_stop = false;

// The substring index's refill holds the store's lock for a step at a
// time: a list read asked for meanwhile waits for the step's end, so a step
// is kept near kRefillStepMs by taking as many rows as the last step's pace
// allows (ordinary messages cost some tenths of a millisecond each, long
// ones more), between these bounds.
constexpr int kSubstringRowsPerStep = 300;
constexpr int kFewestRowsPerStep = 8;
constexpr double kRefillStepMs = 8;

int next_step_rows(int rows, double took_ms) {
  // A step that gave way to a batch of writes did nothing: no pace to learn.
  if (took_ms < 0.5) return rows;
  const double paced = rows * kRefillStepMs / took_ms;
  return static_cast<int>(std::clamp(paced, double{kFewestRowsPerStep}, double{kSubstringRowsPerStep}));
}

// Best effort: a notice that cannot be shown, or an event the page cannot
// take, is dropped.
void show(const app::JobsEnv& env, const Notice& notice) {
  try {
    env.notifier->notify_about(notice.title, notice.body, {notice.account_id, notice.thread_id});
  } catch (...) {
  }
}

void emit_to(const app::JobsEnv& env, const std::string& event) {
  try {
    env.emit(event);
  } catch (...) {
  }
}

}  // namespace

ActiveBox active_box(AppState& state) {
  auto account = state.account();
  return ActiveBox{account.id, state.db()};
}

SnoozeProvider snooze_provider(AppState& state) {
  SnoozeProvider p;
  auto box = mail::mailbox_of(state);
  p.leave_inbox = [box](const std::string& t) { return box->leave_inbox(t); };
  p.return_unread = [box](const std::string& t) { return box->return_unread(t); };
  return p;
}

ReminderEnv reminder_env(std::shared_ptr<AppState> state) {
  ReminderEnv env;
  env.reminder_minutes = [state]() -> std::optional<int64_t> { return app::cal_prefs(*state).reminder_minutes; };
  env.stores = [state] {
    auto accounts = state->read_accounts([](const accounts::Store& s) { return s.accounts; });
    std::vector<db::DbPtr> out;
    for (const auto& a : accounts) {
      auto store = state->open_db(a);
      if (store.ok()) out.push_back(store.value());
    }
    return out;
  };
  env.notify = [jobs = state->jobs_env()](const Notice& n) { show(jobs, n); };
  return env;
}

InviteEnv invite_env(std::shared_ptr<AppState> state) {
  InviteEnv env;
  env.active = [state]() -> Result<ActiveBox> { return active_box(*state); };
  env.find_ids = [state](const std::string& query, uint32_t max) {
    return mail::mailbox_of(*state)->find_ids(query, max);
  };
  env.fetch_again = [state](const std::vector<std::string>& ids) {
    return mail::mailbox_of(*state)->fetch_ids(ids, /*force=*/true);
  };
  env.load_invite = [state, load = state->jobs_env().load_invite](const std::string& id) {
    return load(*state, id);
  };
  env.now_ms = [] { return mailsync::now_ms(); };
  env.emit = [jobs = state->jobs_env()](const std::string& e) { emit_to(jobs, e); };
  return env;
}

LoopEnv loop_env(std::shared_ptr<AppState> state) {
  LoopEnv env;
  env.now_ms = [] { return mailsync::now_ms(); };
  env.steady_ms = [] { return mailsync::steady_ms(); };
  env.sleep = [](std::chrono::milliseconds d) {
    std::unique_lock lock(g_stop_mu);
    g_stop_cv.wait_for(lock, d, [] { return g_stop; });
  };
  env.stopping = [] {
    std::lock_guard lock(g_stop_mu);
    return g_stop;
  };
  env.active = [state]() -> Result<ActiveBox> { return active_box(*state); };
  env.boxes = [state] {
    std::vector<ActiveBox> out;
    for (const auto& a : state->read_accounts([](const accounts::Store& s) { return s.accounts; })) {
      auto store = state->open_db(a);
      if (store.ok()) out.push_back(ActiveBox{a.id, store.value()});
    }
    return out;
  };
  env.within = [state](const ActiveBox& box, const std::function<void()>& work) {
    auto account = state->read_accounts([&](const accounts::Store& s) -> std::optional<accounts::Account> {
      if (const auto* a = s.get(box.account_id)) return *a;
      return std::nullopt;
    });
    if (!account) return;  // removed meanwhile
    app::ActingFor acting(*state, *account, box.store);
    work();
  };
  env.remind = [state](int64_t now) { remind_meetings(reminder_env(state), now); };
  env.send = [state](const std::string& payload, const OnAccepted& accepted) {
    return mail::send_scheduled(*state, payload, accepted);
  };
  env.file_sent_copy = [state](const std::string& payload) { return mail::file_scheduled_copy(*state, payload); };
  env.was_sent = [state](const std::string& payload) { return mail::scheduled_was_sent(*state, payload); };
  env.unsnooze = [state](const std::string& thread) {
    auto box = active_box(*state);
    return unsnooze(*box.store, snooze_provider(*state), thread);
  };
  env.flush_usage = [state] { db::flush_usage(*state->main_db()); };
  // At a lowered CPU priority: on a machine of few cores the refill would
  // otherwise take the cores the window's page and the list reads need.
  env.idle_step = [state, rows = std::make_shared<int>(kFewestRowsPerStep)] {
    db::DbPtr store = state->db();
    if (!store) return false;
    return rt::at_low_priority([&] {
      const auto began = std::chrono::steady_clock::now();
      auto left = store->index_substrings(*rows);
      *rows = next_step_rows(
          *rows, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count());
      return left.ok() && *left;
    });
  };
  app::JobsEnv jobs = state->jobs_env();
  env.notify = [jobs](const Notice& n) { show(jobs, n); };
  env.emit = [jobs](const std::string& e) { emit_to(jobs, e); };
  return env;
}

void announce_new_mail(AppState& state, const std::vector<db::NewMail>& mail) {
  auto prefs = state.main_db()->get_setting("prefs").value_or("");
  if (auto n = new_mail_notice(prefs, mail)) {
    n->account_id = state.account().id;
    show(state.jobs_env(), *n);
  }
}

void start_background_loop(std::shared_ptr<AppState> state) {
  {
    std::lock_guard lock(g_stop_mu);
    g_stop = false;
  }
  rt::spawn([state] { background_loop(loop_env(state)); });
}

void stop_background_loop() {
  {
    std::lock_guard lock(g_stop_mu);
    g_stop = true;
  }
  g_stop_cv.notify_all();
}

}  // namespace mailsync
