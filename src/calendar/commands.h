#pragma once
// The calendar commands of the page: invitations, answers to them, the calendar sign-in and its state.
namespace app {
class CommandTable;
}  // namespace app

namespace calendar {

void register_commands(app::CommandTable& t);

}  // namespace calendar
