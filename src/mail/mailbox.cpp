#include "mail/mailbox.h"

#include "app/app_state.h"
#include "mail/gmail_mailbox.h"
#include "mail/imap_mailbox.h"

namespace mail {

std::unique_ptr<Mailbox> mailbox_of(app::AppState& state) {
  return state.is_imap() ? imap_mailbox(state) : gmail_mailbox(state);
}

}  // namespace mail
