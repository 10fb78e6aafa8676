#pragma once
// A message being written kept as a draft in the mailbox's Drafts folder,
// so that it shows there and in other clients. Its draft id is the stored
// message id of that copy ("i:drafts:{uidvalidity}:{uid}").
#include <optional>
#include <string>

#include "db/db.h"
#include "accounts/conn.h"
#include "util/result.h"

namespace imap_acc {

class KeptSession;  // imap_acc/kept_session.h

// APPENDs the built draft with \Draft and \Seen to the Drafts folder
// (created when the mailbox has none), removes the copy `previous` named
// when it is still there, brings the store's Drafts folder in line, and
// gives the new copy's id. `message_id` ("<...>") finds the copy on a
// server that does not tell its UID. Runs on a blocking worker.
Result<std::string> save_draft(KeptSession& kept, const accounts::Conn& conn, db::DbPtr store, std::string message, std::string message_id,
                               std::optional<std::string> previous);

}  // namespace imap_acc
