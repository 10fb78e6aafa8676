#pragma once
// Whole-file replacement for the small files that must never be
// half-written (the account registry, the secrets file).
#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

enum class WriteStep { Open, Write, Rename };

struct WriteFailure {
  WriteStep step;
  std::string text;  // the operating system's error text
};

// Writes `bytes` into `tmp` (created or truncated), flushes it to disk and
// renames it over `path`. With `mode` set the temporary file gets exactly
// those permission bits, also when a stale one already existed; without it
// a new file gets the process's default permissions.
std::optional<WriteFailure> replace_file(const std::filesystem::path& path,
                                         const std::filesystem::path& tmp, std::string_view bytes,
                                         std::optional<mode_t> mode);

// Keeps the current contents of `path` under `path` + ".bad" (or ".bad.2",
// ".bad.3", ... when that name is taken) before the file is overwritten.
// With `mode` set the backup gets those permission bits. Best effort.
void keep_backup(const std::filesystem::path& path, std::optional<mode_t> mode);

// Reads a whole regular file of at most `max_bytes`; nothing when it is
// missing, unreadable or larger.
std::optional<std::string> read_file(const std::filesystem::path& path, std::size_t max_bytes);

// The same read for a file that must pass `accept`, judged on the opened
// file itself (so it cannot be swapped between the check and the read),
// opened with `open_flags` added (O_NOFOLLOW, O_NONBLOCK, ...).
std::optional<std::string> read_file_if(const std::filesystem::path& path, std::size_t max_bytes, int open_flags,
                                        const std::function<bool(const struct stat&)>& accept);

// The "json" -> "json.tmp" sibling of a registry-style file.
std::filesystem::path tmp_sibling(const std::filesystem::path& path);

}  // namespace platform
