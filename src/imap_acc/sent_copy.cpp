/*
 * Delivers a message over SMTP and then files a copy in the "sent" folder over the kept IMAP
 * session. Delivery comes first and ends the job if it fails, so an unsent message gets no copy.
 * Both IMAP operations here load the state, let folder_for resolve the folder, and merge what
 * changed back into the store, even when the folder or the APPEND failed.
 */
#include "imap_acc/sent_copy.h"

#include <string>

#include "imap_acc/folders.h"
#include "imap_acc/kept_session.h"
#include "imap_acc/session.h"
#include "smtp/smtp.h"
#include "imap_acc/state.h"
#include "util/fmt.h"

namespace imap_acc {

bool smtp_keeps_sent_copy(std::string_view smtp_host) {
  std::string host(smtp_host);
  // Folds A to Z by hand, independent of the locale; other bytes stay as they are.
  for (auto& c : host)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (const char* word : {"gmail", "office365", "outlook"})
    if (host.find(word) != std::string::npos) return true;
  return false;
}

namespace {

bool folder_holds(Session& session, const std::string& folder, std::string_view message_id) {
  // False covers an empty id, a folder that does not open and a failed search as well as no match,
  // so in file_sent_copy each of these leads to an APPEND.
  if (message_id.empty() || !session.examine(folder).ok()) return false;
  auto found = session.uid_search({imap::raw("HEADER"), imap::str("Message-ID"), imap::str(std::string(message_id))});
  return found.ok() && !found->empty();
}

}  // namespace

Result<bool> sent_holds(KeptSession& kept, const accounts::Conn& conn, db::DbPtr store, std::string_view message_id) {
  // Set from inside the callback, which itself returns only a Status.
  bool held = false;
  TB_TRY(with_kept_session(kept, conn, [&](Session& session) -> Status {
    // The untouched copy is what save_merged compares against to see what this operation changed.
    const State loaded = State::load(*store);
    State state = loaded;
    auto folder = folder_for(session, state.names, "sent");
    if (folder.ok()) held = folder_holds(session, *folder, message_id);
    (void)save_merged(*store, loaded, state);
    return folder.ok() ? ok() : folder.take_err();
  }));
  return held;
}

Status file_sent_copy(KeptSession& kept, const accounts::Conn& conn, db::DbPtr store, std::string_view message, std::string_view message_id) {
  // Returns before any IMAP session is asked for.
  if (smtp_keeps_sent_copy(conn.smtp_host)) return ok();
  return with_kept_session(kept, conn, [&](Session& session) -> Status {
    const State loaded = State::load(*store);
    State state = loaded;
    // Held back until the state is saved, so that a folder name found or created here is kept even
    // if the APPEND fails.
    Status outcome = ok();
    auto folder = folder_for(session, state.names, "sent");
    if (!folder.ok()) {
      outcome = folder.take_err();
    } else {
      if (!folder_holds(session, *folder, message_id))
        if (auto appended = session.append(*folder, {"\\Seen"}, message); !appended.ok())
          outcome = err("Nepavyko įdėti laiško į aplanką „Išsiųsti“ serveryje", appended);
    }
    (void)save_merged(*store, loaded, state);
    return outcome;
  });
}

std::string sent_copy_notice(std::string_view copy_error) {
  return util::fmt("Laiškas išsiųstas, bet jo kopijos nepavyko įdėti į aplanką „Išsiųsti“: {}", copy_error);
}

Result<std::string> send(KeptSession& kept, const accounts::Conn& conn, db::DbPtr store, std::string message, std::string to,
                         std::string cc, std::function<void()> accepted) {
  return blocking([&kept, conn, store, message = std::move(message), to = std::move(to), cc = std::move(cc),
                   accepted = std::move(accepted)]() -> Result<std::string> {
    TB_TRY(smtp::smtp_deliver(conn, message, to, cc, accepted));
    // No Message-ID is passed, so the folder is not searched and the copy is appended directly.
    auto filed = file_sent_copy(kept, conn, store, message);
    return filed.ok() ? std::string{} : sent_copy_notice(filed.error());
  });
}

}  // namespace imap_acc
