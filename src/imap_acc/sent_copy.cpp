#include "imap_acc/sent_copy.h"

#include <string>

#include "imap_acc/folders.h"
#include "imap_acc/session.h"
#include "imap_acc/smtp.h"
#include "imap_acc/state.h"

namespace imap_acc {

bool smtp_keeps_sent_copy(std::string_view smtp_host) {
  std::string host(smtp_host);
  for (auto& c : host)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (const char* word : {"gmail", "office365", "outlook"})
    if (host.find(word) != std::string::npos) return true;
  return false;
}

void file_sent_copy(const Conn& conn, db::DbPtr store, std::string_view message) {
  if (smtp_keeps_sent_copy(conn.smtp_host)) return;
  auto session = connect(conn);
  if (!session.ok()) return;
  const State loaded = State::load(*store);
  State state = loaded;
  auto folder = folder_for(*session, state.names, "sent");
  if (folder.ok()) (void)session->append(*folder, {"\\Seen"}, message);
  (void)save_merged(*store, loaded, state);
  logout(*session);
}

Status send(const Conn& conn, db::DbPtr store, std::string message, std::string to, std::string cc) {
  return blocking([conn, store, message = std::move(message), to = std::move(to), cc = std::move(cc)]() -> Status {
    TB_TRY(smtp_deliver(conn, message, to, cc));
    file_sent_copy(conn, store, message);
    return ok();
  });
}

}  // namespace imap_acc
