#pragma once
// The source folder's own installation: "Atnaujinti.sh" runs in the
// background under /bin/bash with its output in the update log, and a
// failed run sends "update-failed" with the log's last lines; without it,
// "Idiegti.command" opens in a terminal window.
#include <filesystem>
#include <string>
#include <string_view>

#include "util/result.h"

namespace update {

// "Tarnbell-atnaujinimas.log" in the XDG state folder ($XDG_STATE_HOME, else
// ~/.local/state).
std::filesystem::path log_path();

// Refuses a folder that is not the user's own or that others may change.
Status trusted_folder(const std::filesystem::path& dir);
// Refuses a script that is a link, is not the user's own, or that others may
// change: what runs from the folder must be as trusted as the user.
Status trusted(const std::filesystem::path& path);

// Starts the folder's script; does not wait for it.
Status run(const std::filesystem::path& dir);

// The last `count` lines of a log, oldest first, joined with "\n"; empty
// text when the log is not valid UTF-8.
std::string last_lines(std::string_view log, std::size_t count);

}  // namespace update
