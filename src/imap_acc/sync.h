#pragma once
// Folder synchronisation of an IMAP mailbox: new messages, flag changes and
// deletions of the stored messages (reconcile.h), fresh starts after a UIDVALIDITY
// or folder change, and pages of older messages on demand.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "db/db.h"
#include "accounts/conn.h"
#include "imap_acc/state.h"
#include "db/sync_result.h"
#include "util/result.h"

namespace imap {
class Client;
}

namespace imap_acc {

class KeptSession;  // imap_acc/kept_session.h

struct SyncRole {
  const char* role;
  std::uint32_t fresh_count;  // newest messages taken on a fresh start
};
inline constexpr SyncRole kSyncRoles[] = {
    {"inbox", 200}, {"sent", 60}, {"drafts", 30}, {"archive", 60}, {"trash", 30}};

// One session: every synchronised folder, then the state saved. Runs on a
// blocking worker.
Result<db::SyncResult> sync(KeptSession& kept, const accounts::Conn& conn, db::DbPtr store);

Status sync_folder(imap::Client& session, db::Db& store, State& state, std::string_view role,
                   std::uint32_t fresh_count, db::SyncResult& result);

// Stored messages of one folder generation: UID -> labels text.
Result<std::map<std::uint32_t, std::string>> known_uids(db::Db& store, std::string_view role,
                                                        std::uint32_t validity);

// The next page of older messages below the folder's paging mark (paging.h);
// the number of its messages, stored now or before (0: nothing older).
Result<std::uint64_t> fill_folder(KeptSession& kept, const accounts::Conn& conn, db::DbPtr store, std::string_view role, std::uint32_t page);

// A seam for tests: called by a fill between reading a page from the server
// and writing it to the store (empty: nothing).
void set_fill_before_write(std::function<void()> hook);

}  // namespace imap_acc
