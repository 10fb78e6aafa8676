#pragma once
// Mailbox stores that cannot be used: one that could not be opened, or one
// whose file failed its check after a run that did not end as it should.
// The window tells of them and offers to build such a store anew from the
// server (a store is a cache of the server's mail: what only it holds, the
// scheduled sends and local marks, goes with it); the damaged file is put
// aside under a new name, never deleted.
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/commands.h"
#include "util/result.h"

namespace app {

// Checks the file of every registered mailbox's store that is not the
// current one (the main store and the current one are checked at start);
// those that fail are noted as store problems. Meant for a background task.
void check_other_stores(AppState& state);

// Puts the damaged store of mailbox `id` aside ("<file>.sugadinta-<time>",
// its journal files beside it under the same name), opens a fresh one and
// makes the mailbox current; its next synchronisation fills it from the
// server. The main store holds the settings too and is not rebuilt.
Status rebuild_store(AppState& state, const std::string& id);

void register_store_check_commands(CommandTable& t);

void to_json(Json& j, const StoreProblem& p);

}  // namespace app
