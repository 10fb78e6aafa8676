#include "sync/loop.h"

#include <mutex>
#include <set>
#include <tuple>

#include "mail/send_record.h"
#include "sync/retry.h"
#include "util/fmt.h"

namespace mailsync {
namespace {

// Items carried out whose removal failed: a later run removes them without
// carrying them out again, so a sent message never goes out twice.
struct Done {
  std::mutex mu;
  std::set<std::tuple<std::string, int64_t, int64_t>> items;  // account, id, run_at

  bool contains(const std::string& account, const db::Scheduled& s) {
    std::lock_guard l(mu);
    return items.count({account, s.id, s.run_at}) > 0;
  }
  void put(const std::string& account, const db::Scheduled& s) {
    std::lock_guard l(mu);
    items.insert({account, s.id, s.run_at});
  }
  void drop(const std::string& account, const db::Scheduled& s) {
    std::lock_guard l(mu);
    items.erase({account, s.id, s.run_at});
  }
};

Done& done_items() {
  static Done d;
  return d;
}

void succeeded(const LoopEnv& env, const ActiveBox& box, const db::Scheduled& item) {
  auto& done = done_items();
  if (box.store->remove_scheduled(item.id).ok()) {
    done.drop(box.account_id, item);
  } else {
    done.put(box.account_id, item);
  }
  if (item.kind == "send") env.notify({"Suplanuotas laiškas išsiųstas", item.label, box.account_id});
  if (item.kind == "snooze") env.notify({"Atidėtas laiškas grįžo", item.label, box.account_id, item.payload});
  env.emit("mail-changed");
}

void failed(const LoopEnv& env, const ActiveBox& box, const db::Scheduled& item, const std::string& error) {
  env.notify({"Nepavyko įvykdyti suplanuoto veiksmo", util::fmt("{}: {}", item.label, error), box.account_id});
  if (item.kind == "send") {
    // The message stays in the store, out of the loop's way, rather than
    // being thrown away with the item, and its row tells why.
    (void)box.store->set_scheduled_error(item.id, error);
    (void)box.store->change_scheduled_kind(item.id, kSendingKind, kFailedSendKind);
    return;
  }
  (void)box.store->remove_scheduled(item.id);
}

void finish_accepted(const LoopEnv& env, const ActiveBox& box, const db::Scheduled& item);
bool shown_as_sent(const LoopEnv& env, const ActiveBox& box, const db::Scheduled& item);

// A send claimed by a run that did not finish before the server's answer
// was written: whether the server took it is unknown, so it is not sent
// again by itself but kept apart from refused ones, unless the server shows
// it has it (then it is finished as delivered).

void interrupted(const LoopEnv& env, const ActiveBox& box, const db::Scheduled& item) {
  auto changed = box.store->change_scheduled_kind(item.id, kSendingKind, kInterruptedSendKind);
  if (!changed.ok() || !changed.value()) return;
  if (shown_as_sent(env, box, item)) return;
  env.notify({"Suplanuotas laiškas galėjo būti išsiųstas",
              util::fmt("{}: siuntimas nutrūko serveriui dar nepatvirtinus, ar laišką priėmė, todėl jis "
                        "nesiunčiamas dar kartą; aplanke „Išsiųsti“ jo nerasta. Laiškas laikomas sąraše "
                        "„Suplanuoti“: išsiųskite jį iš naujo, tik jei gavėjas jo negavo.",
                        item.label),
              box.account_id});
  env.emit("mail-changed");
}

// A send the server accepted before the run that sent it ended: only its
// Sent copy may be missing.
void finish_accepted(const LoopEnv& env, const ActiveBox& box, const db::Scheduled& item) {
  auto filed = env.file_sent_copy(item.payload);
  if (!filed.ok() && is_passing_failure(filed.kind())) return;  // the next run tries again
  auto& done = done_items();
  if (box.store->remove_scheduled(item.id).ok()) {
    done.drop(box.account_id, item);
  } else {
    done.put(box.account_id, item);
  }
  env.notify({"Suplanuotas laiškas išsiųstas",
              filed.ok() ? util::fmt("{} (siuntimas buvo nutrūkęs, kai serveris laišką jau priėmė; kopija "
                                     "įdėta į „Išsiųsti“)",
                                     item.label)
                         : util::fmt("{} (serveris laišką priėmė, bet jo kopijos į „Išsiųsti“ įdėti nepavyko: {})",
                                     item.label, filed.error()),
              box.account_id});
  env.emit("mail-changed");
}

// An interrupted send whose message the server shows (a Sent folder the
// server files itself, Gmail's own copy) is finished as a delivered one.
bool shown_as_sent(const LoopEnv& env, const ActiveBox& box, const db::Scheduled& item) {
  if (!env.was_sent) return false;
  auto sent = env.was_sent(item.payload);
  if (!sent.ok() || !sent.value()) return false;
  auto changed = box.store->change_scheduled_kind(item.id, kInterruptedSendKind, kAcceptedKind);
  if (!changed.ok() || !changed.value()) return false;
  finish_accepted(env, box, item);
  return true;
}

void step(const LoopEnv& env, const db::Scheduled& item, std::string_view name) {
  if (env.at_step) env.at_step(item, name);
}

// Carries out one due item and finishes it by its outcome, which it gives.
Status carry_out(const LoopEnv& env, const ActiveBox& box, const db::Scheduled& item) {
  Status outcome;
  if (item.kind == "send") {
    // Claimed first, so that no other run, process or later start sends
    // it again; a cancel that came first wins.
    auto here = mail::SendingHere::hold(box.store.get(), [&]() -> std::optional<int64_t> {
      auto claimed = box.store->change_scheduled_kind(item.id, "send", kSendingKind);
      return claimed.ok() && claimed.value() ? std::optional<int64_t>(item.id) : std::nullopt;
    });
    if (!here) return ok();
    step(env, item, "claimed");
    outcome = env.send(item.payload, [&] {
      step(env, item, "accepted");
      (void)box.store->change_scheduled_kind(item.id, kSendingKind, kAcceptedKind);
      step(env, item, "marked");
    });
  } else if (item.kind == "snooze") {
    outcome = env.unsnooze(item.payload);
  }
  step(env, item, "carried-out");
  if (outcome.ok()) {
    succeeded(env, box, item);
  } else if (is_passing_failure(outcome.kind())) {
    if (item.kind == "send") {
      // Late: the row tells why while every run tries again.
      (void)box.store->set_scheduled_error(item.id, outcome.error());
      (void)box.store->change_scheduled_kind(item.id, kSendingKind, "send");
      if (item.error != outcome.error()) env.emit("mail-changed");
    }
  } else {
    failed(env, box, item, outcome.error());
  }
  return outcome;
}

}  // namespace

int64_t now_ms() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
  return ms < 0 ? 0 : static_cast<int64_t>(ms);
}

int64_t steady_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

namespace {

// The due items of one mailbox. `follow_active`: the loop works on the
// active mailbox only, so it stops where another becomes active.
void run_box(const LoopEnv& env, const ActiveBox& box, int64_t now, bool follow_active) {
  auto items = box.store->list_scheduled();
  if (!items.ok()) return;

  for (const auto& item : items.value()) {
    if (item.run_at > now || item.kind == kFailedSendKind || item.kind == kInterruptedSendKind) continue;
    // Being sent by this process right now (from the compose view, or at
    // the user's press): not interrupted, nor finished here.
    if (mail::sending_here(box.store.get(), item.id)) continue;
    // Without a sender (not installed yet) sends wait rather than fail.
    if (item.kind == "send" && !env.send) continue;
    if (item.kind == kAcceptedKind && !env.file_sent_copy) continue;
    if (follow_active) {
      auto current = env.active();
      if (!current.ok() || current->account_id != box.account_id) return;
    }

    if (done_items().contains(box.account_id, item)) {
      // Carried out by an earlier run; only its removal is left.
      if (box.store->remove_scheduled(item.id).ok()) done_items().drop(box.account_id, item);
      continue;
    }
    if (item.kind == kSendingKind) {
      interrupted(env, box, item);
      continue;
    }
    if (item.kind == kAcceptedKind) {
      finish_accepted(env, box, item);
      continue;
    }
    (void)carry_out(env, box, item);
  }
}

}  // namespace

void run_due(const LoopEnv& env) {
  const int64_t now = env.now_ms();
  env.remind(now);

  if (!env.boxes) {
    auto box = env.active();
    if (box.ok() && box->store) run_box(env, box.value(), now, true);
    return;
  }
  for (const auto& box : env.boxes()) {
    if (!box.store) continue;
    auto work = [&] { run_box(env, box, now, false); };
    if (env.within) {
      env.within(box, work);
    } else {
      work();
    }
  }
}

Status send_again(const LoopEnv& env, int64_t id) {
  if (!env.send) return err("Siuntimas dar neparuoštas; bandykite po akimirkos");
  TB_ASSIGN(auto box, env.active());
  if (!box.store) return err("Šio laiško nėra tarp nepavykusių");
  TB_ASSIGN(auto listed, box.store->list_scheduled());
  for (const auto& item : listed)
    if (item.id == id && item.kind == kInterruptedSendKind && shown_as_sent(env, box, item)) return ok();
  const int64_t now = env.now_ms();
  TB_ASSIGN(bool changed, box.store->retry_scheduled(id, now));
  if (!changed) return err("Šio laiško nėra tarp nepavykusių");
  TB_ASSIGN(auto items, box.store->list_scheduled());
  for (const auto& item : items)
    if (item.id == id) return carry_out(env, box, item);
  return ok();  // carried out meanwhile by the loop
}

namespace {

// The pause after a run: steps of idle work, each followed by a short gap,
// while work is left and the pause is not over; then the rest of the pause.
// Measured on the steady clock: a wall clock set back meanwhile would
// otherwise stretch the pause by as much, and hold the due items with it.
void pause(const LoopEnv& env) {
  const auto elapsed = env.steady_ms ? env.steady_ms : std::function<int64_t()>(steady_ms);
  const int64_t end = elapsed() + std::chrono::milliseconds(kLoopPause).count();
  while (env.idle_step && !(env.stopping && env.stopping())) {
    if (elapsed() + kIdleGap.count() >= end || !env.idle_step()) break;
    env.sleep(kIdleGap);
  }
  const int64_t left = end - elapsed();
  if (left > 0) env.sleep(std::chrono::milliseconds(left));
}

}  // namespace

void background_loop(const LoopEnv& env, std::optional<int> runs) {
  for (int n = 0; !runs || n < *runs; ++n) {
    run_due(env);
    env.flush_usage();
    pause(env);
    if (env.stopping && env.stopping()) return;
  }
}

}  // namespace mailsync
