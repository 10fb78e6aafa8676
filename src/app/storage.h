#pragma once
// The storage report, and the other small services of the settings screen:
// autostart, opening links, clearing the mail cache and the data folder.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/commands.h"

namespace app {

struct StorageAccount {
  std::string email;
  std::string name;
  std::uint64_t bytes = 0;
  std::int64_t messages = 0;
};

struct StorageInfo {
  std::uint64_t app_bytes = 0;
  std::uint64_t data_bytes = 0;
  std::vector<StorageAccount> accounts;
  std::string secrets;  // "keychain" or "file"
  // Why the desktop's keyring is not in use now, ready to show; usually empty.
  std::string secrets_note;
};

// Size of a file, or of a folder with everything in it; symbolic links and
// anything unreadable count 0.
std::uint64_t dir_size(const std::filesystem::path& path);
// The application bundle ("*.app" around the executable), else the
// executable itself.
std::filesystem::path app_path(const std::filesystem::path& exe);

Result<StorageInfo> storage_info(AppState& state);
// Empties the current mailbox's mail cache and resets its history position.
Status clear_cache(AppState& state);

void register_system_commands(CommandTable& t);

void to_json(Json& j, const StorageAccount& a);
void to_json(Json& j, const StorageInfo& s);

}  // namespace app
