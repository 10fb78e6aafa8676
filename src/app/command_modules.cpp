// Builds the command table from every module listed in command_modules.inc.
#include "app/commands.h"

#define TB_COMMAND_MODULE(ns) \
  namespace ns {              \
  void register_commands(app::CommandTable&); \
  }
#include "app/command_modules.inc"
#undef TB_COMMAND_MODULE

namespace app {

const CommandTable& commands() {
  static const CommandTable table = [] {
    CommandTable t;
#define TB_COMMAND_MODULE(ns) ::ns::register_commands(t);
#include "app/command_modules.inc"
#undef TB_COMMAND_MODULE
    return t;
  }();
  return table;
}

}  // namespace app
