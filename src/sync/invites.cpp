/*
 * Looks for invitations in recent mail, one scan at a time. start_invite_scan claims the flag and
 * runs process_invites as a task, which does the backfill if still due and then loads the
 * candidates. The page hears of it only if something was loaded.
 */
#include "sync/invites.h"

#include <exception>

#include "util/runtime.h"

namespace mailsync {

std::atomic<bool> INVITES_RUNNING{false};

namespace {

void backfill(const InviteEnv& env, db::Db& store) {
  if (!store.get_setting("invites_backfill").value_or("").empty()) return;
  auto ids = env.find_ids(std::string(kBackfillQuery), kBackfillMax);
  // Leaves the setting unwritten, so the next scan tries the backfill again.
  if (!ids.ok() || !ids.value()) return;
  std::vector<std::string> without_row;
  for (const auto& id : *ids.value())
    if (!store.invite(id)) without_row.push_back(id);
  if (!env.fetch_again(without_row).ok()) return;
  (void)store.set_setting("invites_backfill", "1");
}

}  // namespace

bool process_invites(const InviteEnv& env) {
  if (!env.load_invite) return false;
  auto box = env.active();
  if (!box.ok() || !box->store) return false;
  if (env.find_ids) backfill(env, *box->store);

  auto candidates = box->store->invite_candidates(env.now_ms() - kCandidateWindowMs, kCandidateMax);
  if (!candidates.ok()) return false;
  bool loaded = false;
  for (const auto& id : candidates.value()) {
    auto now_active = env.active();
    // The loader works on the active mailbox, so after a switch the remaining ids would belong to
    // the wrong one.
    if (!now_active.ok() || now_active->account_id != box->account_id) break;
    if (env.load_invite(id).ok()) loaded = true;
  }
  return loaded;
}

bool start_invite_scan(InviteEnv env) {
  // The exchange tests and sets in one step, so of two simultaneous callers only one gets past.
  if (INVITES_RUNNING.exchange(true)) return false;
  rt::spawn([env = std::move(env)] {
    bool loaded = false;
    try {
      loaded = process_invites(env);
    } catch (const std::exception&) {
      // The flag must be cleared whatever happens, or no scan would run again.
    }
    // Cleared before the event, so a listener can start a new scan at once.
    INVITES_RUNNING.store(false);
    if (loaded) env.emit("invites-changed");
  });
  return true;
}

}  // namespace mailsync
