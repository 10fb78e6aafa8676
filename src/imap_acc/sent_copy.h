#pragma once
// After an SMTP send: a copy of the message filed in the mailbox's Sent
// folder over IMAP, except where the provider's SMTP server files it itself.
#include <functional>
#include <string>
#include <string_view>

#include "db/db.h"
#include "accounts/conn.h"
#include "util/result.h"

namespace imap_acc {

class KeptSession;  // imap_acc/kept_session.h

// The lower-cased SMTP host contains "gmail", "office365" or "outlook".
bool smtp_keeps_sent_copy(std::string_view smtp_host);

// Connects, resolves (or creates) the Sent folder, APPENDs the bytes with
// \Seen and no date, saves the state, logs out. Runs on the caller's
// (blocking) thread. With a `message_id` ("<...>"), a Sent folder that
// already holds a message with that Message-ID is left as it is. The error
// is that of the connection, the folder or the APPEND.
Status file_sent_copy(KeptSession& kept, const accounts::Conn& conn, db::DbPtr store, std::string_view message,
                      std::string_view message_id = {});

// Whether the Sent folder holds a message with this Message-ID ("<...>"):
// the copy this program filed, or the one a server files itself. The error
// is that of the connection or the folder.
Result<bool> sent_holds(KeptSession& kept, const accounts::Conn& conn, db::DbPtr store, std::string_view message_id);

// What the user is told when a sent message's copy could not be filed: the
// message went out, its copy did not.
std::string sent_copy_notice(std::string_view copy_error);

// Sends a built message over SMTP (To and Cc are the recipients), calls
// `accepted` (when set) the moment the server has answered 250 to the end
// of the message (before QUIT and the close), and then files its Sent copy.
// Runs on a blocking worker. A copy that could not be filed does not fail
// the send (the message has gone out): the value is then its
// `sent_copy_notice`, otherwise empty.
Result<std::string> send(KeptSession& kept, const accounts::Conn& conn, db::DbPtr store, std::string message, std::string to,
                         std::string cc, std::function<void()> accepted = {});

}  // namespace imap_acc
