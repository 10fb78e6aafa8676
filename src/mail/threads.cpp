/*
 * Passes the opening of a thread and actions on it to the mailbox, then sets the store's own
 * marks.
 */
#include "mail/threads.h"

#include "app/app_state.h"
#include "mail/mailbox.h"

namespace mail {

Result<std::vector<db::Message>> open_thread(app::AppState& state, const std::string& thread_id, bool mark_read) {
  return mailbox_of(state)->open_thread(thread_id, mark_read);
}

Status thread_action(app::AppState& state, const std::string& thread_id, db::ThreadAction action) {
  db::DbPtr store = state.db();
  // The mailbox goes first: when it fails, the category and the snooze stay as they were.
  TB_TRY(mailbox_of(state)->thread_action(thread_id, action));
  if (action == db::ThreadAction::Done) TB_TRY(store->set_category(thread_id, "info"));
  if (action == db::ThreadAction::Done || action == db::ThreadAction::Inbox)
    return store->set_snooze(thread_id, std::nullopt);
  return ok();
}

}  // namespace mail
