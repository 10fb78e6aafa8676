#include "platform/data_dir.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace platform {
namespace {

class XdgDataDirs final : public DataDirs {
 public:
  Result<std::filesystem::path> data_dir() override {
    // A relative XDG_DATA_HOME is invalid and ignored.
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && *xdg == '/') return std::filesystem::path(xdg) / kAppId;
    const char* home = std::getenv("HOME");
    if (!home || !*home) return err("Nerastas namų aplankas (HOME nenustatytas)");
    return std::filesystem::path(home) / ".local" / "share" / kAppId;
  }
};

}  // namespace

std::unique_ptr<DataDirs> make_data_dirs() { return std::make_unique<XdgDataDirs>(); }

Status create_data_dir(const std::filesystem::path& dir) {
  std::error_code ec;
  if (dir.has_parent_path()) {
    std::filesystem::create_directories(dir.parent_path(), ec);
    if (ec) return err(ec.message());
  }
  if (::mkdir(dir.c_str(), 0700) == 0) return ok();
  int e = errno;
  if (e == EEXIST && std::filesystem::is_directory(dir, ec)) return ok();
  return err(std::system_category().message(e));
}

}  // namespace platform
