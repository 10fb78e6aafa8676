#pragma once
// Stand-ins for the login item, the openers and the data-folder lookup: they
// record what they were asked and fail on request.
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/autostart.h"
#include "platform/data_dir.h"
#include "platform/opener.h"

namespace fakes {

class FakeAutostart : public platform::Autostart {
 public:
  Result<bool> is_enabled() override;
  Status set_enabled(bool enabled) override;

  bool enabled = false;
  std::optional<std::string> fail;  // every call fails with this text
  int sets = 0;
};

class FakeLinkOpener : public platform::LinkOpener {
 public:
  Status open_link(const std::string& url) override;

  std::vector<std::string> opened;
  std::optional<std::string> fail;
};

class FakeFileOpener : public platform::FileOpener {
 public:
  Status open_file(const std::filesystem::path& path) override;

  std::vector<std::filesystem::path> opened;
  std::optional<std::string> fail;
};

class FakeDataDirs : public platform::DataDirs {
 public:
  Result<std::filesystem::path> data_dir() override;

  std::optional<std::filesystem::path> dir;  // nothing: the lookup fails
};

}  // namespace fakes
