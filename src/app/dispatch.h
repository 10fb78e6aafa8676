#pragma once
// The one entry from the page into the core: a command name, its JSON
// arguments and a responder that is called exactly once, on any thread.
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "util/result.h"

namespace app {

using Respond = std::function<void(Result<nlohmann::json>)>;

// Returns false when `name` is not a command; the shell then answers
// "Command {} not found". Synchronous commands answer before returning;
// task commands answer later from the runtime.
bool command_dispatcher(const std::string& name, const nlohmann::json& args, Respond respond);

}  // namespace app
