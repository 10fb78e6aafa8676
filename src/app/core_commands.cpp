// The commands of the application core: settings, preferences, mailboxes,
// storage, autostart, links, cache and the data folder.
#include "app/commands.h"

namespace app {

void register_commands(CommandTable& t) { (void)t; }

}  // namespace app
