// The commands of the application core: settings, preferences, mailboxes,
// storage, autostart, links, cache and the data folder.
#include "app/commands.h"
#include "app/mailboxes.h"
#include "app/settings.h"
#include "app/storage.h"
#include "app/store_check.h"

namespace app {

void register_commands(CommandTable& t) {
  register_settings_commands(t);
  register_mailbox_commands(t);
  register_system_commands(t);
  register_store_check_commands(t);
}

}  // namespace app
