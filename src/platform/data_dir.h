#pragma once
// The per-user data folder: "lt.brindle.tarnbell" in the XDG data folder
// ($XDG_DATA_HOME, else ~/.local/share). It holds every mail store and the
// credentials file, so it is created owner-only.
#include <filesystem>
#include <memory>

#include "util/result.h"

namespace platform {

inline constexpr const char* kAppId = "lt.brindle.tarnbell";

class DataDirs {
 public:
  virtual ~DataDirs() = default;
  // The data folder's path; does not create it.
  virtual Result<std::filesystem::path> data_dir() = 0;
};

// Reads XDG_DATA_HOME and HOME.
std::unique_ptr<DataDirs> make_data_dirs();

// Creates `dir` (mode 0700) with any missing parents; an existing folder is
// fine. Gives the operating system's error text on failure.
Status create_data_dir(const std::filesystem::path& dir);

}  // namespace platform
