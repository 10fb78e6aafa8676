#pragma once
// The mail commands of the page: reading, folders, drafts, sending, contacts and search.
namespace app {
class CommandTable;
}  // namespace app

namespace mail {

void register_commands(app::CommandTable& t);

}  // namespace mail
