#pragma once
// The IMAP provider's commands of the page: adding a mailbox and guessing its servers.
namespace app {
class CommandTable;
}  // namespace app

namespace imap_acc {

void register_commands(app::CommandTable& t);

}  // namespace imap_acc
