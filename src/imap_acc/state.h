#pragma once
// The IMAP state of one mailbox, kept as JSON in its setting "imap_state":
// the role map and the synchronisation position of every synchronised folder.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "imap_acc/roles.h"
#include "util/result.h"

namespace db {
class Db;
}

namespace imap_acc {

struct Folder {
  std::string name;
  std::uint32_t validity = 0;
  std::uint32_t last_uid = 0;
  // The folder's highest mod-sequence when its stored messages last matched
  // the server (0: not known); and where the next chunk of the check
  // without mod-sequences ends (0: below the newest messages).
  std::uint64_t modseq = 0;
  std::uint32_t sweep = 0;
  bool operator==(const Folder&) const = default;
};

struct State {
  RoleMap names;                         // role -> server folder name
  std::map<std::string, Folder> folders;  // role -> position

  bool operator==(const State&) const = default;

  // Compact JSON, keys "names" then "folders"; "name", "validity", "last_uid",
  // and "modseq" and "sweep" when not 0 (a state without them reads as 0).
  std::string to_text() const;
  // Anything unreadable gives the empty state.
  static State from_text(const std::string& text);

  static State load(db::Db& store);
  static Status save(const State& state, db::Db& store);
};

inline constexpr const char* kStateKey = "imap_state";

// Several operations of one mailbox (a synchronisation, a thread action, the
// Sent copy) each work on a copy of the state loaded at their start. Saving
// merges what the operation changed into the state as stored now, under a
// lock per store, so that one operation's save never wipes another's
// folders or positions:
//   - a role name is added when the stored map lacks it (names only grow
//     through discovery and folder creation);
//   - a folder position the operation changed replaces the stored one.
State merge(const State& stored, const State& before, const State& after);
Status save_merged(db::Db& store, const State& before, const State& after);

}  // namespace imap_acc
