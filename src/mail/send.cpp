#include "mail/send.h"

#include "app/app_state.h"
#include "app/text.h"
#include "gmail/base64.h"
#include "imap_acc/headers.h"
#include "imap_acc/sent_copy.h"
#include "mail/attachments.h"
#include "mail/build_message.h"
#include "mail/gmail_box.h"
#include "sync/hooks.h"

namespace mail {

namespace {

FetchAttachment fetcher(app::AppState& state) {
  return [&state](const std::string& message_id, const std::string& attachment_id) {
    return fetch_attachment(state, message_id, attachment_id);
  };
}

}  // namespace

Status send_now(app::AppState& state, const SendInput& input) {
  if (app::trim(input.to).empty()) return err("Nenurodytas gavėjas");
  if (state.is_imap()) {
    TB_ASSIGN(auto conn, state.imap());
    auto headers = imap_acc::headers_for(conn);
    TB_ASSIGN(auto message, build_message(state, input, headers, true, fetcher(state)));
    return imap_acc::send(conn, state.db(), std::move(message), input.to, input.cc);
  }
  TB_ASSIGN(auto message, build_message(state, input, {}, true, fetcher(state)));
  const std::string raw = gmail::b64url_encode_nopad(message);
  TB_ASSIGN(auto api, gmail_api(state));
  TB_TRY(gmail::send_raw(api, raw, input.thread_id));
  if (input.draft_id) (void)gmail::delete_draft(api, *input.draft_id);  // the send has succeeded
  return ok();
}

Result<std::string> save_draft(app::AppState& state, const SendInput& input) {
  if (state.is_imap()) return std::string();
  TB_ASSIGN(auto api, gmail_api(state));
  TB_ASSIGN(auto message, build_message(state, input, {}, false, fetcher(state)));
  return gmail::save_draft(api, gmail::b64url_encode_nopad(message), input.thread_id, input.draft_id);
}

Status send_scheduled(app::AppState& state, const std::string& payload) {
  TB_ASSIGN(auto input, send_input_from_text(payload));
  return send_now(state, input);
}

void install_send_hook() { mailsync::set_scheduled_sender(send_scheduled); }

}  // namespace mail
