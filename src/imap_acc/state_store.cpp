#include "imap_acc/state.h"

#include <map>
#include <mutex>

#include "db/db.h"

namespace imap_acc {

namespace {
// One mutex per open store; stores live for the whole run, so the map of
// raw addresses only grows by the number of mailboxes opened. Never
// destroyed: a sync still running while the program exits keeps using it
// after the exit has begun to destroy the statics made after the pools.
std::mutex& lock_for(const db::Db* store) {
  static auto* guard = new std::mutex;
  static auto* locks = new std::map<const db::Db*, std::unique_ptr<std::mutex>>;
  std::lock_guard<std::mutex> g(*guard);
  auto& slot = (*locks)[store];
  if (!slot) slot = std::make_unique<std::mutex>();
  return *slot;
}

}  // namespace

State State::load(db::Db& store) {
  auto text = store.get_setting(kStateKey);
  if (!text) return {};
  return from_text(*text);
}

Status State::save(const State& state, db::Db& store) { return store.set_setting(kStateKey, state.to_text()); }

Status save_merged(db::Db& store, const State& before, const State& after) {
  std::lock_guard<std::mutex> g(lock_for(&store));
  return State::save(merge(State::load(store), before, after), store);
}

}  // namespace imap_acc
