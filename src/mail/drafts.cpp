/*
 * Tells drafts from other messages by their labels and removes them through the current mailbox.
 * Discarding goes to the mailbox first and deletes the store's rows only after it succeeds, so an
 * error there returns with those deletions not yet begun.
 */
#include "mail/drafts.h"

#include "app/app_state.h"
#include "mail/mailbox.h"
#include "util/fmt.h"

namespace mail {

std::string joined_parts(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : ", ") + p;
  return out;
}

std::vector<std::string> draft_message_ids(const std::vector<db::Message>& list) {
  std::vector<std::string> out;
  for (const auto& m : list)
    if (is_draft(m)) out.push_back(m.id);
  return out;
}

bool is_draft(const db::Message& m) {
  bool draft = false;
  for (const auto& l : db::split_labels(m.labels)) {
    // TRASH wins wherever it stands: the labels DRAFT, TRASH give false although `draft` is
    // already true.
    if (l == "TRASH") return false;
    if (l == "DRAFT") draft = true;
  }
  return draft;
}

Result<std::optional<std::string>> draft_id(app::AppState& state, const std::string& message_id) {
  return mailbox_of(state)->draft_id(message_id);
}

Status delete_draft(app::AppState& state, const std::string& id) {
  if (id.empty()) return ok();
  return mailbox_of(state)->delete_draft(id);
}

Status discard_draft(app::AppState& state, const std::string& message_id) {
  db::DbPtr store = state.db();
  TB_TRY(mailbox_of(state)->discard_draft(message_id));
  return store->delete_message(message_id);
}

Result<std::string> discard_thread_drafts(app::AppState& state, const std::string& thread_id) {
  db::DbPtr store = state.db();
  TB_ASSIGN(auto stored, store->thread(thread_id));
  // Read before the mailbox call: an IMAP mailbox deletes exactly these ids on the server, while a
  // Gmail one ignores them and asks Gmail for its own list.
  const auto local = draft_message_ids(stored);
  TB_ASSIGN(auto parts, mailbox_of(state)->discard_thread_drafts(thread_id, local));
  for (const auto& id : local) TB_TRY(store->delete_message(id));
  parts.push_back(util::fmt("vietinių: {}", local.size()));
  return joined_parts(parts);
}

}  // namespace mail
