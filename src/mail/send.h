#pragma once
// Sending now (for the compose view and for scheduled sends) and keeping a
// Gmail draft of a message being written.
#include <string>

#include "mail/send_input.h"
#include "util/result.h"

namespace app {
class AppState;
}

namespace mail {

// The one sending routine of the current mailbox: Gmail's send (and then
// the named draft deleted), or SMTP with a copy filed in Sent.
Status send_now(app::AppState& state, const SendInput& input);

// The Gmail draft's id; "" for an IMAP mailbox, whose drafts stay local.
Result<std::string> save_draft(app::AppState& state, const SendInput& input);

// A scheduled send: the stored payload read back as a SendInput (the
// reader's message when it is not one), then `send_now`.
Status send_scheduled(app::AppState& state, const std::string& payload);

// Gives the background jobs `send_scheduled` as their sender of scheduled
// mail. Must run before the background loop starts.
void install_send_hook();

}  // namespace mail
