#include <gtest/gtest.h>

#include <filesystem>

#include "platform/data_dir.h"

namespace {

// A save dialog never opens in "/": the Downloads folder when it exists, else home.
TEST(SaveFolder, DownloadsWhenItExistsElseHome) {
  namespace fs = std::filesystem;
  const fs::path base = fs::temp_directory_path() / ("tb-save-folder-" + std::to_string(::getpid()));
  const fs::path downloads = base / "Atsisiuntimai";
  fs::create_directories(downloads);
  struct Case {
    std::string downloads;
    std::string want;
  };
  for (const Case& c : {Case{downloads.string(), downloads.string()}, Case{(base / "nėra").string(), base.string()},
                        Case{"", base.string()}}) {
    EXPECT_EQ(platform::save_folder(c.downloads, base.string()), c.want) << c.downloads;
  }
  fs::remove_all(base);
}

}  // namespace
