#pragma once
// The update commands of the page: check_update, run_update, open_update_log.
#include <filesystem>
#include <memory>

#include "app/commands.h"
#include "update/check.h"

namespace update {

// The setting "source_dir" as it is stored when not empty, else the default.
std::filesystem::path source_dir(const app::AppState& state);

// The folder first; the online channel only when the folder holds no
// readable "package.json".
UpdateInfo check_update(const app::AppState& state);

// The folder's script when the folder holds a "package.json", else the
// online installation started in the background.
Status run_update(const std::shared_ptr<app::AppState>& state);

void register_commands(app::CommandTable& t);

}  // namespace update
