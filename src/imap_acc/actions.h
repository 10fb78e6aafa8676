#pragma once
// Thread actions of an IMAP mailbox, carried out on the server and mirrored
// in the store: read, unread, star, unstar, archive, trash, inbox, untrash,
// and "done" as read and archived. An action takes the kept session of the
// mailbox (kept_session.h) when there is one and leaves it kept, so that a
// run of actions logs in once.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/db.h"
#include "db/thread_action.h"
#include "accounts/conn.h"
#include "util/result.h"

namespace imap {
class Client;
struct CopyUid;
}

namespace imap_acc {

class KeptSession;  // imap_acc/kept_session.h

// With `mark_unread`, a thread moved into the inbox comes back unread.
Status action(KeptSession& kept, const accounts::Conn& conn, db::DbPtr store, const std::string& thread_id, db::ThreadAction what,
              bool mark_unread);
// The same by the word of one server action: any but "done", which is the
// two steps above.
Status action(KeptSession& kept, const accounts::Conn& conn, db::DbPtr store, const std::string& thread_id, std::string_view word,
              bool mark_unread);

// Removes one message from the server for good; the store is not touched.
Status delete_message(KeptSession& kept, const accounts::Conn& conn, db::DbPtr store, const std::string& id);

Status store_flag(imap::Client& session, const std::vector<std::uint32_t>& uids, bool add, std::string_view flag);

// MOVE, or COPY + \Deleted + expunge where MOVE fails, from the selected
// folder. Gives the server's COPYUID mapping when it sent one.
Result<std::optional<imap::CopyUid>> move_uids(imap::Client& session, const std::vector<std::uint32_t>& uids,
                                               const std::string& target);

// UID EXPUNGE where the server offers it; a plain EXPUNGE (which removes
// every message marked deleted, also another client's) only where it does not.
Status expunge_uids(imap::Client& session, const std::vector<std::uint32_t>& uids);

}  // namespace imap_acc
