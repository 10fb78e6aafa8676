#include "imap_acc/sync.h"

#include <algorithm>
#include <functional>

#include "imap_acc/fetch.h"
#include "imap_acc/folders.h"
#include "imap_acc/ids.h"
#include "imap_acc/paging.h"
#include "imap_acc/kept_session.h"
#include "imap_acc/reconcile.h"
#include "imap_acc/session.h"

namespace imap_acc {

namespace {

constexpr std::uint64_t kMaxUid = 0xFFFFFFFFull;

Result<std::vector<std::uint32_t>> search_all(imap::Client& session) {
  auto uids = session.uid_search({imap::raw("ALL")});
  if (!uids.ok()) return err(uids);
  auto out = std::move(uids).value();
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

Status delete_uid(db::Db& store, std::string_view role, std::uint32_t validity, std::uint32_t uid) {
  return store.delete_message(make_id(role, validity, uid));
}

Status fresh_start(imap::Client& session, db::Db& store, State& state, std::string_view role,
                   const std::string& name, const imap::MailboxInfo& box, std::uint32_t count,
                   db::SyncResult& result) {
  const std::uint32_t validity = box.uidvalidity.value_or(0);
  TB_TRY(store.delete_prefix("i:" + std::string(role) + ":"));
  TB_ASSIGN(auto all, search_all(session));
  std::vector<std::uint32_t> take;
  for (auto it = all.rbegin(); it != all.rend() && take.size() < count; ++it) take.push_back(*it);
  TB_ASSIGN(auto stored, fetch_into(session, store, role, validity, take));
  TB_TRY(mark_below(store, role, validity, std::numeric_limits<std::int64_t>::max(), take, take.size() == all.size()));
  result.changed += stored.size();
  result.full = true;
  // What it stored is as the server had it when the folder was selected.
  state.folders[std::string(role)] = Folder{name, validity, all.empty() ? 0u : all.back(), usable_modseq(session, box)};
  return ok();
}

}  // namespace

Result<std::map<std::uint32_t, std::string>> known_uids(db::Db& store, std::string_view role,
                                                        std::uint32_t validity) {
  std::string prefix = "i:" + std::string(role) + ":" + std::to_string(validity) + ":";
  TB_ASSIGN(auto rows, store.ids_with_prefix(prefix));
  std::map<std::uint32_t, std::string> out;
  for (auto& [id, labels] : rows)
    if (auto uid = parse_u32(std::string_view(id).substr(prefix.size()))) out[*uid] = std::move(labels);
  return out;
}

Status sync_folder(imap::Client& session, db::Db& store, State& state, std::string_view role,
                   std::uint32_t fresh_count, db::SyncResult& result) {
  auto named = state.names.find(std::string(role));
  if (named == state.names.end()) return ok();
  const std::string name = named->second;

  auto box = session.select(name);
  if (!box.ok()) return err_opening(role, box);
  const std::uint32_t validity = box->uidvalidity.value_or(0);

  auto rec = state.folders.find(std::string(role));
  if (rec == state.folders.end() || rec->second.name != name || rec->second.validity != validity)
    return fresh_start(session, store, state, role, name, *box, fresh_count, result);
  Folder pos = rec->second;
  std::uint32_t last = pos.last_uid;

  TB_ASSIGN(auto known, known_uids(store, role, validity));

  if (box->exists == 0) {
    for (const auto& [uid, labels] : known) {
      TB_TRY(delete_uid(store, role, validity, uid));
      ++result.changed;
    }
    pos.modseq = usable_modseq(session, *box);
    pos.sweep = 0;
    state.folders[std::string(role)] = pos;
    return ok();
  }

  // New messages. UIDs are 32-bit: after 4294967295 nothing can follow.
  const std::uint64_t next = static_cast<std::uint64_t>(last) + 1;
  std::vector<std::uint32_t> fresh;
  bool nothing_new = next > kMaxUid || (box->uidnext && *box->uidnext >= 1 && *box->uidnext <= next);
  if (!nothing_new) {
    auto items = session.uid_fetch(std::to_string(next) + ":*", "(UID)");
    if (!items.ok()) return err(items);
    for (const auto& it : *items)
      if (it.uid && *it.uid > last) fresh.push_back(*it.uid);
    std::sort(fresh.begin(), fresh.end());
    fresh.erase(std::unique(fresh.begin(), fresh.end()), fresh.end());
  }

  // Nothing of this folder stored although it holds older mail than what is
  // new now (the local cache was cleared): start the folder afresh, or it
  // would never fill again.
  if (known.empty() && box->exists > fresh.size())
    return fresh_start(session, store, state, role, name, *box, fresh_count, result);

  if (!fresh.empty()) {
    // A thread this program moved back into the inbox (a snooze returning,
    // the user's own move) is not announced as new mail: its rows have
    // their new ids already (the server told them) or wait as pending rows.
    std::set<std::string> moved_in;
    for (std::uint32_t uid : fresh)
      if (known.count(uid)) moved_in.insert(make_id(role, validity, uid));
    TB_ASSIGN(auto stored, fetch_into(session, store, role, validity, fresh, &moved_in));
    result.changed += stored.size();
    if (role == "inbox")
      for (const auto& m : stored)
        if (m.is_unread && !moved_in.count(m.id)) result.new_mail.push_back({m.thread_id, m.from_addr, m.subject});
    TB_ASSIGN(known, known_uids(store, role, validity));
    // The position moves only past what is stored: a message the server
    // did not hand over is asked for again by the next sync.
    last = fresh.back();
    for (std::uint32_t uid : fresh)
      if (!known.count(uid)) {
        last = std::max(rec->second.last_uid, uid - 1);
        break;
      }
  }

  TB_TRY(reconcile(session, store, role, validity, *box, std::move(known), pos, result));
  pos.last_uid = last;
  state.folders[std::string(role)] = pos;
  return ok();
}

Result<db::SyncResult> sync(KeptSession& kept, const accounts::Conn& conn, db::DbPtr store) {
  return blocking([&kept, conn, store]() -> Result<db::SyncResult> {
    kept.close_stale();
    TB_ASSIGN(auto session, connect(conn));
    const State loaded = State::load(*store);
    State state = loaded;
    if (state.names.empty()) {
      TB_ASSIGN(state.names, discover(session));
    }
    // Mod-sequences in every SELECT answer, and with QRESYNC the expunged UIDs.
    if (session.has_capability("QRESYNC")) (void)session.enable("QRESYNC");
    else if (session.has_capability("CONDSTORE")) (void)session.enable("CONDSTORE");
    db::SyncResult result;
    for (const auto& r : kSyncRoles) {
      // Rows moved by us before this sync began: their messages are new in
      // the folder now and the fetch below takes the rows over; one left
      // after it names a message the server did not move (another client
      // had removed it), and goes.
      auto pending = store->ids_with_prefix("p:" + std::string(r.role) + ":");
      auto s = sync_folder(session, *store, state, r.role, r.fresh_count, result);
      if (!s.ok() && std::string_view(r.role) == "inbox") {
        logout(session);
        return s.take_err();
      }
      // Another folder's failure keeps its old position; the next follows.
      if (!s.ok() || !pending.ok()) continue;
      for (const auto& [id, labels] : *pending)
        if (store->exists(id)) {
          TB_TRY(store->delete_message(id));
          ++result.changed;
        }
    }
    TB_TRY(save_merged(*store, loaded, state));
    logout(session);
    if (result.full) result.new_mail.clear();
    return result;
  });
}

}  // namespace imap_acc
