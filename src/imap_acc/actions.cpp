#include "imap_acc/actions.h"

#include <map>
#include <set>

#include "imap_acc/folders.h"
#include "imap_acc/ids.h"
#include "imap_acc/session.h"
#include "imap_acc/state.h"
#include "util/fmt.h"

namespace imap_acc {

namespace {

struct Member {
  std::uint32_t uid;
  std::string id;
  std::string labels;
};

struct Word {
  const char* word;
  bool is_move;
  // flag actions
  const char* flag;
  bool add;
  bool newest_only;
  const char* label;
  // move actions
  std::vector<const char*> sources;
  const char* target;
};

const Word kWords[] = {
    {"read", false, "\\Seen", true, false, "UNREAD", {}, nullptr},
    {"unread", false, "\\Seen", false, true, "UNREAD", {}, nullptr},
    {"star", false, "\\Flagged", true, true, "STARRED", {}, nullptr},
    {"unstar", false, "\\Flagged", false, false, "STARRED", {}, nullptr},
    {"archive", true, nullptr, false, false, nullptr, {"inbox"}, "archive"},
    {"trash", true, nullptr, false, false, nullptr, {"inbox", "archive", "drafts"}, "trash"},
    {"inbox", true, nullptr, false, false, nullptr, {"archive", "trash"}, "inbox"},
    {"untrash", true, nullptr, false, false, nullptr, {"trash"}, "inbox"},
};

std::vector<std::uint32_t> uids_of(const std::vector<Member>& members) {
  std::vector<std::uint32_t> out;
  for (const auto& m : members) out.push_back(m.uid);
  return out;
}

Status flag_action(imap::Client& session, db::Db& store, const State& state, const Word& w,
                   const std::map<std::string, std::vector<Member>>& groups, const std::string& newest) {
  for (const auto& [role, members] : groups) {
    auto folder = state.names.find(role);
    if (folder == state.names.end()) continue;
    std::vector<Member> chosen;
    for (const auto& m : members)
      if (!w.newest_only || m.id == newest) chosen.push_back(m);
    if (chosen.empty()) continue;
    auto box = session.select(folder->second);
    if (!box.ok()) return err(box);
    TB_TRY(store_flag(session, uids_of(chosen), w.add, w.flag));
    for (const auto& m : chosen) {
      // "unread" and "star" (the newest message only) add their label,
      // "read" and "unstar" remove it.
      auto labels = w.newest_only ? new_labels(m.labels, {w.label}, {}) : new_labels(m.labels, {}, {w.label});
      TB_TRY(store.set_labels(m.id, split_labels(labels)));
    }
  }
  return ok();
}

Status move_action(imap::Client& session, db::Db& store, State& state, const Word& w,
                   const std::map<std::string, std::vector<Member>>& groups, bool mark_unread) {
  const std::string target_role = w.target;
  TB_ASSIGN(auto target, folder_for(session, state.names, target_role));
  const bool unread = mark_unread && target_role == "inbox";
  for (const char* src : w.sources) {
    auto group = groups.find(src);
    auto folder = state.names.find(src);
    if (group == groups.end() || folder == state.names.end()) continue;
    auto box = session.select(folder->second);
    if (!box.ok()) return err(box);
    auto uids = uids_of(group->second);
    if (unread) TB_TRY(store_flag(session, uids, false, "\\Seen"));
    TB_ASSIGN(auto copied, move_uids(session, uids, target));

    // With the server's COPYUID and a target folder whose generation we
    // already keep, the moved rows get their final ids at once, so that an
    // undo or a snooze return right away finds them.
    std::map<std::uint32_t, std::uint32_t> new_uid;
    auto rec = state.folders.find(target_role);
    if (copied && rec != state.folders.end() && rec->second.name == target &&
        rec->second.validity == copied->uidvalidity && copied->source.size() == copied->target.size())
      for (size_t i = 0; i < copied->source.size(); ++i) new_uid[copied->source[i]] = copied->target[i];

    // COPYUID names every message moved: one it leaves out was no longer
    // there (another client removed it), and neither is its row.
    std::set<std::uint32_t> moved;
    if (copied) moved.insert(copied->source.begin(), copied->source.end());

    std::vector<std::string> add{role_label(target_role)}, remove{role_label(src)};
    if (unread) add.push_back("UNREAD");
    for (const auto& m : group->second) {
      if (!moved.empty() && !moved.count(m.uid)) {
        TB_TRY(store.delete_message(m.id));
        continue;
      }
      auto labels = new_labels(m.labels, add, remove);
      auto mapped = new_uid.find(m.uid);
      std::string id = mapped != new_uid.end() ? make_id(target_role, copied->uidvalidity, mapped->second)
                                               : pending_id(target_role, m.id);
      // A row already stored under the new id (fetched meanwhile) gives way,
      // as when a fetch adopts a pending row.
      if (store.exists(id)) TB_TRY(store.delete_message(id));
      TB_TRY(store.rename(m.id, id, labels));
    }
  }
  return ok();
}

}  // namespace

Status store_flag(imap::Client& session, const std::vector<std::uint32_t>& uids, bool add, std::string_view flag) {
  if (uids.empty()) return ok();
  auto s = session.uid_store(uid_set(uids), add ? "+FLAGS.SILENT" : "-FLAGS.SILENT", {std::string(flag)});
  if (!s.ok()) return err(s);
  return ok();
}

Status expunge_uids(imap::Client& session, const std::vector<std::uint32_t>& uids) {
  auto s = session.has_capability("UIDPLUS") ? session.uid_expunge(uid_set(uids)) : session.expunge();
  if (!s.ok()) return err(s);
  return ok();
}

Result<std::optional<imap::CopyUid>> move_uids(imap::Client& session, const std::vector<std::uint32_t>& uids,
                                               const std::string& target) {
  if (uids.empty()) return std::optional<imap::CopyUid>{};
  const auto set = uid_set(uids);
  auto moved = session.uid_move(set, target);
  if (moved.ok()) return std::move(moved).value();
  auto copied = session.uid_copy(set, target);
  if (!copied.ok()) return err(copied);
  auto flagged = session.uid_store(set, "+FLAGS.SILENT", {"\\Deleted"});
  if (!flagged.ok()) return err(flagged);
  TB_TRY(expunge_uids(session, uids));
  return std::move(copied).value();
}

Status action(const Conn& conn, db::DbPtr store, const std::string& thread_id, const std::string& word,
              bool mark_unread) {
  return blocking([conn, store, thread_id, word, mark_unread]() -> Status {
    TB_ASSIGN(auto messages, store->thread(thread_id));
    std::map<std::string, std::vector<Member>> groups;
    std::string newest;
    for (const auto& m : messages)
      if (auto p = parse_id(m.id)) groups[p->role].push_back({p->uid, m.id, m.labels});
    for (auto it = messages.rbegin(); it != messages.rend(); ++it)
      if (parse_id(it->id)) {
        newest = it->id;
        break;
      }

    TB_ASSIGN(auto session, connect(conn));
    const State loaded = State::load(*store);
    State state = loaded;
    if (state.names.empty()) {
      TB_ASSIGN(state.names, discover(session));
    }
    const Word* w = nullptr;
    for (const auto& k : kWords)
      if (word == k.word) w = &k;
    if (!w) return err(util::fmt("Nežinomas veiksmas: {}", word));

    TB_TRY(w->is_move ? move_action(session, *store, state, *w, groups, mark_unread)
                      : flag_action(session, *store, state, *w, groups, newest));
    TB_TRY(save_merged(*store, loaded, state));
    logout(session);
    return ok();
  });
}

Status delete_message(const Conn& conn, db::DbPtr store, const std::string& id) {
  return blocking([conn, store, id]() -> Status {
    auto parsed = parse_id(id);
    if (!parsed) return ok();
    State state = State::load(*store);
    auto folder = state.names.find(parsed->role);
    if (folder == state.names.end()) return err("Nerastas aplankas");
    TB_ASSIGN(auto session, connect(conn));
    auto box = session.select(folder->second);
    if (!box.ok()) return err(box);
    if (box->uidvalidity.value_or(0) == parsed->validity) {
      auto flagged = session.uid_store(std::to_string(parsed->uid), "+FLAGS.SILENT", {"\\Deleted"});
      if (!flagged.ok()) return err(flagged);
      TB_TRY(expunge_uids(session, {parsed->uid}));
    }
    logout(session);
    return ok();
  });
}

}  // namespace imap_acc
