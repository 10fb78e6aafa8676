/*
 * Checks the recipients of a message and hands it to the mailbox of the current account, which
 * talks to the server. Immediate and scheduled sends share send_now; the scheduled functions first
 * read the stored payload back into a SendInput. A failed check or read returns before the mailbox
 * is asked to send.
 */
#include "mail/send.h"

#include "app/app_state.h"
#include "util/text.h"
#include "mail/build_message.h"
#include "mail/mailbox.h"

namespace mail {

Result<std::string> send_now(app::AppState& state, const SendInput& input, const std::function<void()>& accepted) {
  if (util::text::trim(input.to).empty()) return err("Nenurodytas gavėjas");
  TB_TRY(check_recipients(input));
  return mailbox_of(state)->send(input, accepted);
}

// An empty To passes here, unlike in send_now; only a line break is refused.
Result<std::string> save_draft(app::AppState& state, const SendInput& input) {
  TB_TRY(check_recipients(input));
  return mailbox_of(state)->save_draft(input);
}

Status send_scheduled(app::AppState& state, const std::string& payload, const std::function<void()>& accepted) {
  TB_ASSIGN(auto input, send_input_from_text(payload));
  TB_ASSIGN(auto notice, send_now(state, input, accepted));
  // A notice means the message did go out, so the result stays ok.
  if (!notice.empty())
    if (auto notifier = state.jobs_env().notifier) notifier->notify("Laiško kopija neįdėta į „Išsiųsti“", notice);
  return ok();
}

Status file_scheduled_copy(app::AppState& state, const std::string& payload) {
  auto box = mailbox_of(state);
  TB_TRY(box->file_sent_copy(payload));
  // The message went out: the draft it was sent from goes, as after a send.
  auto input = send_input_from_text(payload);
  // Best effort: the copy is already dealt with, so a failed deletion does not turn the result
  // into an error.
  if (input.ok() && input->draft_id) (void)box->delete_draft(*input->draft_id);
  return ok();
}

Result<bool> scheduled_was_sent(app::AppState& state, const std::string& payload) {
  TB_ASSIGN(auto input, send_input_from_text(payload));
  if (!input.message_id) return false;
  return mailbox_of(state)->has_sent(*input.message_id);
}

}  // namespace mail
