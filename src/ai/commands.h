#pragma once
// The assistant's commands of the page: questions, writing help, sorting, digests and usage.
namespace app {
class CommandTable;
}  // namespace app

namespace ai {

void register_commands(app::CommandTable& t);

}  // namespace ai
