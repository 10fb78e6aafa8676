#pragma once
// The update commands of the page: check_update, run_update, open_update_log.
#include "app/commands.h"
#include "update/check.h"

namespace update {

// The setting "source_dir" as it is stored when not empty, else the default.
std::filesystem::path source_dir(const app::AppState& state);

// The folder first; the online channel only when the folder holds no
// readable "package.json".
UpdateInfo check_update(const app::AppState& state);

void register_commands(app::CommandTable& t);

}  // namespace update
