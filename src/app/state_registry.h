#pragma once
// The one AppState of the process, registered by the setup step and reached
// by commands and background work.
#include <memory>

namespace app {

class AppState;

// Registers the state (the setup step does this once; tests may replace it).
void set_state(std::shared_ptr<AppState> state);

// The registered state, or empty before registration.
std::shared_ptr<AppState> state();

}  // namespace app
