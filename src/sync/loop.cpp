#include "sync/loop.h"

#include <mutex>
#include <set>
#include <tuple>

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
  if (item.kind == "send") env.notify({"Suplanuotas laiškas išsiųstas", item.label});
  if (item.kind == "snooze") env.notify({"Atidėtas laiškas grįžo", item.label});
  env.emit("mail-changed");
}

void failed(const LoopEnv& env, const ActiveBox& box, const db::Scheduled& item, const std::string& error) {
  env.notify({"Nepavyko įvykdyti suplanuoto veiksmo", util::fmt("{}: {}", item.label, error)});
  if (item.kind == "send") {
    // The message stays in the store, out of the loop's way, rather than
    // being thrown away with the item.
    (void)box.store->change_scheduled_kind(item.id, kSendingKind, kFailedSendKind);
    return;
  }
  (void)box.store->remove_scheduled(item.id);
}

// A send claimed by a run that did not finish: whether the server took it
// is unknown, so it is kept as failed for the user to check.
void interrupted(const LoopEnv& env, const ActiveBox& box, const db::Scheduled& item) {
  auto changed = box.store->change_scheduled_kind(item.id, kSendingKind, kFailedSendKind);
  if (!changed.ok() || !changed.value()) return;
  env.notify({"Suplanuotas laiškas galėjo būti išsiųstas",
              util::fmt("{}: siuntimas nutrūko, todėl laiškas nesiunčiamas dar kartą. Patikrinkite aplanką "
                        "„Išsiųsti“ ir, jei jo ten nėra, išsiųskite jį iš naujo.",
                        item.label)});
  env.emit("mail-changed");
}

}  // namespace

int64_t now_ms() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
  return ms < 0 ? 0 : static_cast<int64_t>(ms);
}

void run_due(const LoopEnv& env) {
  const int64_t now = env.now_ms();
  env.remind(now);

  auto box = env.active();
  if (!box.ok() || !box->store) return;
  auto items = box->store->list_scheduled();
  if (!items.ok()) return;

  for (const auto& item : items.value()) {
    if (item.run_at > now || item.kind == kFailedSendKind) continue;
    // Without a sender (not installed yet) sends wait rather than fail.
    if (item.kind == "send" && !env.send) continue;
    auto current = env.active();
    if (!current.ok() || current->account_id != box->account_id) return;

    if (done_items().contains(box->account_id, item)) {
      // Carried out by an earlier run; only its removal is left.
      if (box->store->remove_scheduled(item.id).ok()) done_items().drop(box->account_id, item);
      continue;
    }
    if (item.kind == kSendingKind) {
      interrupted(env, box.value(), item);
      continue;
    }

    Status outcome;
    if (item.kind == "send") {
      // Claimed first, so that no other run, process or later start sends
      // it again; a cancel that came first wins.
      auto claimed = box->store->change_scheduled_kind(item.id, "send", kSendingKind);
      if (!claimed.ok() || !claimed.value()) continue;
      outcome = env.send(item.payload);
    } else if (item.kind == "snooze") {
      outcome = env.unsnooze(item.payload);
    }
    if (env.carried_out) env.carried_out(item);
    if (outcome.ok()) {
      succeeded(env, box.value(), item);
    } else if (is_passing_failure(outcome.error())) {
      if (item.kind == "send") (void)box->store->change_scheduled_kind(item.id, kSendingKind, "send");
    } else {
      failed(env, box.value(), item, outcome.error());
    }
  }
}

namespace {

// The pause after a run: steps of idle work, each followed by a short gap,
// while work is left and the pause is not over; then the rest of the pause.
void pause(const LoopEnv& env) {
  const int64_t end = env.now_ms() + std::chrono::milliseconds(kLoopPause).count();
  while (env.idle_step && !(env.stopping && env.stopping())) {
    if (env.now_ms() + kIdleGap.count() >= end || !env.idle_step()) break;
    env.sleep(kIdleGap);
  }
  const int64_t left = end - env.now_ms();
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
