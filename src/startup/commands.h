#pragma once
// The program's command table: every module's handlers, put together here at
// the top of the layer order and installed for the dispatcher in app.
namespace startup {

// Builds the table once and installs it; later calls do nothing. The shell
// calls it before the window opens (and the tests before they dispatch).
void install_commands();

}  // namespace startup
