#pragma once
// The one entry from the page into the core: a command name, its JSON
// arguments and a responder that is called exactly once, on any thread.
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "util/result.h"

namespace app {

// A result as JSON, or the error message that the page shows unchanged (the
// shell sends it as a JSON string).
using Respond = std::function<void(Result<nlohmann::ordered_json>)>;

// Returns false when `name` is not a command (or its command is not built);
// the shell then answers with `app::not_found_text(name)`, "Command {} not
// found". No command runs on the calling thread: the synchronous commands
// run one after another, in the order asked, on the runtime's ordered
// worker; task commands run concurrently on the runtime. Either answers
// later, from the runtime (see app/newest_read.h for a search typed over).
// The state is taken from `app::state()`.
bool command_dispatcher(const std::string& name, const nlohmann::ordered_json& args, Respond respond);

class CommandTable;
// The same dispatch over a given table (tests drive their own tables).
bool dispatch(const CommandTable& table, const std::string& name, const nlohmann::ordered_json& args,
              Respond respond);

}  // namespace app
