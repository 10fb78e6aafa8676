#pragma once
// The commands of synchronisation, folder filling, snoozing and sending later.
namespace app {
class CommandTable;
}  // namespace app

namespace mailsync {

void register_commands(app::CommandTable& t);

}  // namespace mailsync
