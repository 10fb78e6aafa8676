#pragma once
// What the update folder holds is read or run only when it is the user's
// own: a regular file (never a symbolic link) owned by the user and not
// writable by the group or others. Anyone who could change such a file could
// otherwise choose what the program offers or runs.
#include <filesystem>
#include <optional>
#include <string>

namespace update {

enum class Trust { own, missing, link, foreign_owner, others_may_write, not_a_file };

// Judges the entry itself (lstat): a link is judged as a link, not by its target.
Trust own_file(const std::filesystem::path& path);

// The whole file when it is the user's own and at most `max_bytes`; opened
// without following a link and judged on the opened file, so that it cannot
// be swapped between the check and the read.
std::optional<std::string> read_own_file(const std::filesystem::path& path, std::size_t max_bytes);

}  // namespace update
