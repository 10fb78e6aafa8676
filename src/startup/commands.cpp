/*
 * Collects the handlers of eight modules in one local table and moves it to app only once
 * complete.
 */
#include "startup/commands.h"

#include <mutex>
#include <utility>

#include "ai/commands.h"
#include "app/commands.h"
#include "calendar/commands.h"
#include "gmail/commands.h"
#include "imap_acc/commands.h"
#include "mail/commands.h"
#include "sync/commands.h"
#include "update/commands.h"

namespace startup {

void install_commands() {
  static std::once_flag once;
  // Concurrent first callers wait here until the table is installed; if the lambda throws, the
  // next call runs it again.
  std::call_once(once, [] {
    app::CommandTable t;
    app::register_commands(t);
    mail::register_commands(t);
    imap_acc::register_commands(t);
    mailsync::register_commands(t);
    gmail::register_commands(t);
    update::register_commands(t);
    ai::register_commands(t);
    calendar::register_commands(t);
    app::install_commands(std::move(t));
  });
}

}  // namespace startup
