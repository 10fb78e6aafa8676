#include "mail/send.h"

#include "app/app_state.h"
#include "util/text.h"
#include "mime/base64.h"
#include "imap_acc/drafts.h"
#include "imap_acc/headers.h"
#include "imap_acc/sent_copy.h"
#include "imap_acc/session.h"
#include "mail/attachments.h"
#include "mail/build_message.h"
#include "mail/drafts.h"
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

Status send_now(app::AppState& state, const SendInput& input, const std::function<void()>& accepted) {
  if (util::text::trim(input.to).empty()) return err("Nenurodytas gavėjas");
  TB_TRY(check_recipients(input));
  if (state.is_imap()) {
    TB_ASSIGN(auto conn, state.imap());
    auto headers = imap_acc::headers_for(conn);
    TB_ASSIGN(auto message, build_message(state, input, headers, true, fetcher(state)));
    TB_TRY(imap_acc::send(conn, state.db(), std::move(message), input.to, input.cc, accepted));
    if (input.draft_id) (void)delete_draft(state, *input.draft_id);  // the send has succeeded
    return ok();
  }
  TB_ASSIGN(auto message, build_message(state, input, {}, true, fetcher(state)));
  const std::string raw = mime::b64url_encode_nopad(message);
  TB_ASSIGN(auto api, gmail_api(state));
  TB_TRY(gmail::send_raw(api, raw, input.thread_id));
  if (input.draft_id) (void)gmail::delete_draft(api, *input.draft_id);  // the send has succeeded
  return ok();
}

Result<std::string> save_draft(app::AppState& state, const SendInput& input) {
  TB_TRY(check_recipients(input));
  if (state.is_imap()) {
    TB_ASSIGN(auto conn, state.imap());
    const std::string id = imap_acc::new_message_id(conn.email);
    auto headers = imap_acc::headers_for(conn);
    std::erase_if(headers, [](const std::string& h) { return h.rfind("Message-ID:", 0) == 0; });
    headers.push_back("Message-ID: " + id);
    TB_ASSIGN(auto message, build_message(state, input, headers, false, fetcher(state)));
    return imap_acc::save_draft(conn, state.db(), std::move(message), id, input.draft_id);
  }
  TB_ASSIGN(auto api, gmail_api(state));
  TB_ASSIGN(auto message, build_message(state, input, {}, false, fetcher(state)));
  return gmail::save_draft(api, mime::b64url_encode_nopad(message), input.thread_id, input.draft_id);
}

Status send_scheduled(app::AppState& state, const std::string& payload, const std::function<void()>& accepted) {
  TB_ASSIGN(auto input, send_input_from_text(payload));
  return send_now(state, input, accepted);
}

Status file_scheduled_copy(app::AppState& state, const std::string& payload) {
  if (!state.is_imap()) return ok();  // Gmail files its own
  TB_ASSIGN(auto input, send_input_from_text(payload));
  TB_ASSIGN(auto conn, state.imap());
  TB_ASSIGN(auto message, build_message(state, input, imap_acc::headers_for(conn), true, fetcher(state)));
  auto store = state.db();
  const std::string id = input.message_id.value_or("");
  return imap_acc::blocking([&]() -> Status { return imap_acc::file_sent_copy(conn, store, message, id); });
}

void install_send_hook() { mailsync::set_scheduled_sender(send_scheduled, file_scheduled_copy); }

}  // namespace mail
