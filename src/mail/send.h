#pragma once
// Sending now (for the compose view and for scheduled sends) and keeping a
// Gmail draft of a message being written.
#include <functional>
#include <string>

#include "mail/send_input.h"
#include "util/result.h"

namespace app {
class AppState;
}

namespace mail {

// The one sending routine of the current mailbox: Gmail's send, or SMTP
// with a copy filed in Sent; then the named draft deleted. `accepted` (when
// set) is called once an SMTP server has taken the message, before its
// Sent copy is filed. The value is the notice of a Sent copy that could not
// be filed (the message went out), empty when there is nothing to tell.
Result<std::string> send_now(app::AppState& state, const SendInput& input,
                             const std::function<void()>& accepted = {});

// Saves the message as the mailbox's draft, replacing the one `draft_id`
// names: a Gmail draft, or a copy in the IMAP Drafts folder. Gives the new
// draft's id.
Result<std::string> save_draft(app::AppState& state, const SendInput& input);

// A scheduled send: the stored payload read back as a SendInput (the
// reader's message when it is not one), then `send_now`; a Sent copy that
// could not be filed is told in a desktop notification.
Status send_scheduled(app::AppState& state, const std::string& payload, const std::function<void()>& accepted);

// The Sent copy of a scheduled send the SMTP server accepted before the
// program stopped: the message built again (the same Message-ID) and filed
// unless the Sent folder holds it already. Nothing to do on Gmail.
// Then the draft it was sent from is deleted.
Status file_scheduled_copy(app::AppState& state, const std::string& payload);

// Whether the server shows the message of a scheduled send as sent, by its
// Message-ID (false for a payload without one).
Result<bool> scheduled_was_sent(app::AppState& state, const std::string& payload);

}  // namespace mail
