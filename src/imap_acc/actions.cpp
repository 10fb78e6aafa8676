#include "imap_acc/actions.h"

#include <algorithm>
#include <map>
#include <set>

#include "imap_acc/folders.h"
#include "imap_acc/ids.h"
#include "imap_acc/kept_session.h"
#include "imap_acc/session.h"
#include "imap_acc/state.h"
#include "util/fmt.h"

namespace imap_acc {

namespace {

struct Member {
  std::uint32_t uid;
  std::string id;
  std::string labels;
  std::string message_id;  // the Message-ID header, "<...>"
};

// The thread's messages by folder role: those with IMAP ids, and those we
// moved there whose new UID is not known yet ("p:" ids, uid 0).
struct Groups {
  std::map<std::string, std::vector<Member>> stored;
  std::map<std::string, std::vector<Member>> pending;
};

// The id a message had before any of our moves: pending ids never nest.
std::string original_id(std::string_view id) {
  while (id.starts_with("p:")) {
    auto end = id.find(':', 2);
    if (end == std::string_view::npos) break;
    id.remove_prefix(end + 1);
  }
  return std::string(id);
}

// The target role of a pending id "p:{role}:{old id}".
std::string pending_role(std::string_view id) {
  if (!id.starts_with("p:")) return "";
  auto end = id.find(':', 2);
  return end == std::string_view::npos ? "" : std::string(id.substr(2, end - 2));
}

struct Word {
  db::ThreadAction action;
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
    {db::ThreadAction::Read, false, "\\Seen", true, false, "UNREAD", {}, nullptr},
    {db::ThreadAction::Unread, false, "\\Seen", false, true, "UNREAD", {}, nullptr},
    {db::ThreadAction::Star, false, "\\Flagged", true, true, "STARRED", {}, nullptr},
    {db::ThreadAction::Unstar, false, "\\Flagged", false, false, "STARRED", {}, nullptr},
    {db::ThreadAction::Archive, true, nullptr, false, false, nullptr, {"inbox"}, "archive"},
    {db::ThreadAction::Trash, true, nullptr, false, false, nullptr, {"inbox", "archive", "drafts"}, "trash"},
    {db::ThreadAction::Inbox, true, nullptr, false, false, nullptr, {"archive", "trash"}, "inbox"},
    {db::ThreadAction::Untrash, true, nullptr, false, false, nullptr, {"trash"}, "inbox"},
};

// The server steps of an action: "done" is read and then archived.
std::vector<const Word*> steps_of(db::ThreadAction action) {
  std::vector<db::ThreadAction> wanted{action};
  if (action == db::ThreadAction::Done) wanted = {db::ThreadAction::Read, db::ThreadAction::Archive};
  std::vector<const Word*> out;
  for (auto a : wanted)
    for (const auto& w : kWords)
      if (w.action == a) out.push_back(&w);
  return out;
}

std::vector<std::uint32_t> uids_of(const std::vector<Member>& members) {
  std::vector<std::uint32_t> out;
  for (const auto& m : members) out.push_back(m.uid);
  return out;
}

Status flag_action(imap::Client& session, db::Db& store, const State& state, const Word& w, const Groups& groups,
                   const std::string& newest) {
  for (const auto& [role, members] : groups.stored) {
    auto folder = state.names.find(role);
    if (folder == state.names.end()) continue;
    std::vector<Member> chosen;
    for (const auto& m : members)
      if (!w.newest_only || m.id == newest) chosen.push_back(m);
    if (chosen.empty()) continue;
    auto box = session.select(folder->second);
    if (!box.ok()) return err_opening(role, box);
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

// Pending rows of the selected folder found by their Message-ID: a move
// whose new UIDs the server did not tell (no COPYUID), or into a folder
// not yet synchronised. The highest UID wins where a message is there twice.
Status find_pending(imap::Client& session, const std::vector<Member>& pending, std::vector<Member>& found,
                    std::vector<Member>& missing) {
  std::set<std::uint32_t> taken;
  for (const auto& m : found) taken.insert(m.uid);
  for (const auto& m : pending) {
    std::uint32_t uid = 0;
    if (!m.message_id.empty()) {
      auto hits = session.uid_search({imap::raw("HEADER"), imap::str("Message-ID"), imap::str(m.message_id)});
      if (!hits.ok()) return err("Nepavyko rasti perkeltų laiškų serveryje", hits);
      for (auto u : *hits)
        if (!taken.count(u)) uid = std::max(uid, u);
    }
    if (uid == 0) {
      missing.push_back(m);
      continue;
    }
    taken.insert(uid);
    found.push_back({uid, m.id, m.labels, m.message_id});
  }
  return ok();
}

Status move_action(imap::Client& session, db::Db& store, State& state, const Word& w, const Groups& groups,
                   bool mark_unread) {
  const std::string target_role = w.target;
  TB_ASSIGN(auto resolved, resolve_folder(session, state.names, target_role));
  const std::string& target = resolved.name;
  const bool unread = mark_unread && target_role == "inbox";
  std::vector<Member> not_found;
  for (const char* src : w.sources) {
    auto stored = groups.stored.find(src);
    auto pending = groups.pending.find(src);
    auto folder = state.names.find(src);
    if ((stored == groups.stored.end() && pending == groups.pending.end()) || folder == state.names.end()) continue;
    auto box = session.select(folder->second);
    if (!box.ok()) return err_opening(src, box);
    std::vector<Member> members;
    if (stored != groups.stored.end()) members = stored->second;
    if (pending != groups.pending.end()) TB_TRY(find_pending(session, pending->second, members, not_found));
    if (members.empty()) continue;
    auto uids = uids_of(members);
    if (unread) TB_TRY(store_flag(session, uids, false, "\\Seen"));
    TB_ASSIGN(auto copied, move_uids(session, uids, target));

    // A folder this action has just created holds only what it moved in:
    // its generation is known from COPYUID, so the moved rows get their
    // final ids at once and the next synchronisation goes on from there.
    if (copied && resolved.created && !state.folders.count(target_role))
      state.folders[target_role] = Folder{target, copied->uidvalidity, 0};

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
    for (const auto& m : members) {
      if (!moved.empty() && !moved.count(m.uid)) {
        TB_TRY(store.delete_message(m.id));
        continue;
      }
      auto labels = new_labels(m.labels, add, remove);
      auto mapped = new_uid.find(m.uid);
      // A pending row keeps the id it was first stored under inside its
      // new pending id, so that pending ids never nest.
      std::string id = mapped != new_uid.end() ? make_id(target_role, copied->uidvalidity, mapped->second)
                                               : pending_id(target_role, original_id(m.id));
      // A row already stored under the new id (fetched meanwhile) gives way,
      // as when a fetch adopts a pending row.
      if (store.exists(id)) TB_TRY(store.delete_message(id));
      TB_TRY(store.rename(m.id, id, labels));
    }
  }
  // Never a success for a move that left messages where they were: those
  // moved before are not on the server where the store says they are yet.
  if (!not_found.empty())
    return err(util::fmt("Neperkelta: aplanke „{}“ serveryje nerasta perkeltinų laiškų ({}). Sinchronizuokite ir "
                         "bandykite dar kartą.",
                         role_title(pending_role(not_found.front().id)), not_found.size()));
  return ok();
}

}  // namespace

Status store_flag(imap::Client& session, const std::vector<std::uint32_t>& uids, bool add, std::string_view flag) {
  if (uids.empty()) return ok();
  auto s = session.uid_store(uid_set(uids), add ? "+FLAGS.SILENT" : "-FLAGS.SILENT", {std::string(flag)});
  if (!s.ok()) return err("Nepavyko pakeisti laiškų žymių serveryje", s);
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
  const auto failed = util::fmt("Nepavyko perkelti laiškų į aplanką „{}“ serveryje", decode_mailbox_name(target));
  if (!copied.ok()) return err(failed, copied);
  auto flagged = session.uid_store(set, "+FLAGS.SILENT", {"\\Deleted"});
  if (!flagged.ok()) return err(failed, flagged);
  TB_TRY(expunge_uids(session, uids));
  return std::move(copied).value();
}

namespace {

// One step over the thread as the store holds it now: a step before it
// has changed the stored labels.
Status run_step(imap::Client& session, db::Db& store, State& state, const std::string& thread_id, const Word& w,
                bool mark_unread) {
  TB_ASSIGN(auto messages, store.thread(thread_id));
  Groups groups;
  std::string newest;
  for (const auto& m : messages) {
    if (auto p = parse_id(m.id)) {
      groups.stored[p->role].push_back({p->uid, m.id, m.labels, m.message_id_header});
    } else if (auto role = pending_role(m.id); !role.empty()) {
      groups.pending[role].push_back({0, m.id, m.labels, m.message_id_header});
    }
  }
  for (auto it = messages.rbegin(); it != messages.rend(); ++it)
    if (parse_id(it->id)) {
      newest = it->id;
      break;
    }
  return w.is_move ? move_action(session, store, state, w, groups, mark_unread)
                   : flag_action(session, store, state, w, groups, newest);
}

Status run_steps(KeptSession& kept, const accounts::Conn& conn, db::DbPtr store, const std::string& thread_id, std::vector<const Word*> steps,
                 bool mark_unread) {
  return blocking([&kept, conn, store, thread_id, steps, mark_unread]() -> Status {
    return with_kept_session(kept, conn, [&](imap::Client& session) -> Status {
      const State loaded = State::load(*store);
      State state = loaded;
      if (state.names.empty()) {
        TB_ASSIGN(state.names, discover(session));
      }
      for (const Word* w : steps) TB_TRY(run_step(session, *store, state, thread_id, *w, mark_unread));
      return save_merged(*store, loaded, state);
    });
  });
}

}  // namespace

Status action(KeptSession& kept, const accounts::Conn& conn, db::DbPtr store, const std::string& thread_id, db::ThreadAction what,
              bool mark_unread) {
  auto steps = steps_of(what);
  if (steps.empty()) return err(util::fmt("Nežinomas veiksmas: {}", db::action_word(what)));
  return run_steps(kept, conn, std::move(store), thread_id, std::move(steps), mark_unread);
}

Status action(KeptSession& kept, const accounts::Conn& conn, db::DbPtr store, const std::string& thread_id, std::string_view word,
              bool mark_unread) {
  for (const auto& w : kWords)
    if (db::action_word(w.action) == word) return run_steps(kept, conn, std::move(store), thread_id, {&w}, mark_unread);
  return err(util::fmt("Nežinomas veiksmas: {}", word));
}

Status delete_message(KeptSession& kept, const accounts::Conn& conn, db::DbPtr store, const std::string& id) {
  return blocking([&kept, conn, store, id]() -> Status {
    auto parsed = parse_id(id);
    if (!parsed) return ok();
    State state = State::load(*store);
    auto folder = state.names.find(parsed->role);
    if (folder == state.names.end()) return err("Nerastas aplankas");
    return with_kept_session(kept, conn, [&](Session& session) -> Status {
      auto box = session.select(folder->second);
      if (!box.ok()) return err_opening(parsed->role, box);
      if (box->uidvalidity.value_or(0) == parsed->validity) {
        auto flagged = session.uid_store(std::to_string(parsed->uid), "+FLAGS.SILENT", {"\\Deleted"});
        if (!flagged.ok()) return err(flagged);
        TB_TRY(expunge_uids(session, {parsed->uid}));
      }
      return ok();
    });
  });
}

}  // namespace imap_acc
