#pragma once
// How far a store is from its IMAP mailbox: for each synchronised folder the
// server's UIDs and flags against the stored rows of that folder, and rows
// that are still waiting under a pending id. For tests that stored every
// message of the folders they compare.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "db/db.h"
#include "imap_acc/folders.h"
#include "imap_acc/ids.h"
#include "imap/imap_client.h"
#include "imap_acc/session.h"
#include "imap_acc/state.h"
#include "imap_acc/sync.h"

namespace imap_test {

// The folders the mirror tests compare.
inline const std::vector<std::string> kMirrorRoles = {"inbox", "archive", "trash"};

struct Mismatch {
  std::string what;  // "ghost", "missing", "flags", "pending"
  std::string detail;
};

inline std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// `other` is a second logged-in client; folders are opened read-only.
inline std::vector<Mismatch> mismatches(imap::Client& other, db::Db& store, const std::vector<std::string>& roles) {
  std::vector<Mismatch> out;
  const auto state = imap_acc::State::load(store);
  for (const auto& role : roles) {
    auto folder = state.folders.find(role);
    if (folder == state.folders.end()) {
      out.push_back({"missing", role + " never synchronised"});
      continue;
    }
    auto box = other.examine(folder->second.name);
    if (!box.ok() || box->uidvalidity.value_or(0) != folder->second.validity) {
      out.push_back({"missing", role + " not open or of another generation"});
      continue;
    }
    std::map<std::uint32_t, std::vector<std::string>> server;
    if (box->exists > 0) {
      auto items = other.uid_fetch("1:*", "(UID FLAGS)");
      if (!items.ok()) {
        out.push_back({"missing", role + ": " + items.error()});
        continue;
      }
      for (const auto& it : *items)
        if (it.uid && it.flags) server[*it.uid] = sorted(imap_acc::flag_labels(role, *it.flags));
    }
    auto known = imap_acc::known_uids(store, role, folder->second.validity);
    if (!known.ok()) {
      out.push_back({"missing", role + ": " + known.error()});
      continue;
    }
    for (const auto& [uid, labels] : *known) {
      auto s = server.find(uid);
      const std::string where = role + " " + std::to_string(uid);
      if (s == server.end()) out.push_back({"ghost", where});
      else if (s->second != sorted(imap_acc::split_labels(labels)))
        out.push_back({"flags", where + ": " + labels + " / " + imap_acc::join_labels(s->second)});
    }
    for (const auto& [uid, labels] : server)
      if (!known->count(uid)) out.push_back({"missing", role + " " + std::to_string(uid)});
  }
  auto pending = store.ids_with_prefix("p:");
  if (pending.ok())
    for (const auto& [id, labels] : *pending) out.push_back({"pending", id});
  return out;
}

// Every message of these folders stored, as after paging each to its end;
// the error of the first step that failed.
inline Status store_whole_folders(const accounts::Conn& conn, db::Db& store, const std::vector<std::string>& roles) {
  TB_ASSIGN(auto s, imap_acc::connect(conn));
  imap_acc::State st = imap_acc::State::load(store);
  if (st.names.empty()) {
    TB_ASSIGN(st.names, imap_acc::discover(s));
  }
  db::SyncResult r;
  for (const auto& role : roles) TB_TRY(imap_acc::sync_folder(s, store, st, role, 100000, r));
  TB_TRY(imap_acc::State::save(st, store));
  imap_acc::logout(s);
  return ok();
}

inline std::string describe(const std::vector<Mismatch>& list, size_t most = 20) {
  std::string out;
  for (size_t i = 0; i < list.size() && i < most; ++i) out += list[i].what + " " + list[i].detail + "\n";
  if (list.size() > most) out += "… " + std::to_string(list.size() - most) + " more\n";
  return out;
}

inline std::map<std::string, size_t> counts(const std::vector<Mismatch>& list) {
  std::map<std::string, size_t> out;
  for (const auto& m : list) ++out[m.what];
  return out;
}

}  // namespace imap_test
