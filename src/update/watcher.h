#pragma once
// The update folder watcher: one thread for the whole run that waits for
// inotify events on the source folder (not its subfolders), lets a burst of
// writes settle, checks the folder and emits "update-available" the first
// time it sees each newer version. It never asks the online channel.
#include <filesystem>
#include <string>
#include <string_view>

namespace update {

// Starts the watcher thread and returns at once. A folder that cannot be
// watched (it does not exist, say) ends the thread silently: it stays
// unwatched for the rest of the run.
void watch(std::string current, std::filesystem::path dir);

// Whether an event of the folder concerns its version file: the entry's
// name is exactly "package.json".
bool concerns_version_file(std::string_view entry_name);

}  // namespace update
