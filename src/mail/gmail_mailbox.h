#pragma once
// A Gmail mailbox behind the mailbox interface.
#include <memory>

#include "mail/mailbox.h"

namespace mail {

std::shared_ptr<Mailbox> gmail_mailbox(app::AppState& state);

}  // namespace mail
