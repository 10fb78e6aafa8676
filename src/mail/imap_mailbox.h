#pragma once
// An IMAP/SMTP mailbox behind the mailbox interface.
#include <memory>

#include "mail/mailbox.h"

namespace mail {

std::shared_ptr<Mailbox> imap_mailbox(app::AppState& state);

}  // namespace mail
