/*
 * Locates the per-user data folder, creates it, narrows its permissions and locks it for one
 * process. XdgDataDirs only works out the path, which the other functions take as an argument;
 * lock_data_dir needs the folder to exist, since it creates just the lock file. The length of that
 * file carries state between runs: lock_data_dir reads it before marking the new run, and the
 * DirLock destructor empties it.
 */
#include "platform/data_dir.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "util/fmt.h"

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
    // Missing parents get the default permissions; the 0700 below applies to the last folder
    // alone.
    std::filesystem::create_directories(dir.parent_path(), ec);
    if (ec) return err(ec.message());
  }
  if (::mkdir(dir.c_str(), 0700) == 0) return ok();
  int e = errno;
  // EEXIST is also given for a plain file of that name, hence the second check. errno was saved
  // because this call may change it.
  if (e == EEXIST && std::filesystem::is_directory(dir, ec)) return ok();
  return err(std::system_category().message(e));
}

void restrict_data_dir(const std::filesystem::path& dir) {
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
  if ((st.st_mode & 0777) != 0700) (void)::chmod(dir.c_str(), 0700);
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    // Links are left alone: their targets may lie elsewhere.
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    // Keeps the owner's bits and clears the rest: 0644 becomes 0600, 0755 becomes 0700.
    if ((st.st_mode & 077) != 0) (void)::chmod(it->path().c_str(), st.st_mode & 0700);
  }
}

DirLock::~DirLock() {
  if (fd_ < 0) return;
  (void)::ftruncate(fd_, 0);  // this run ends as it should
  ::close(fd_);
}

Result<std::shared_ptr<DirLock>> lock_data_dir(const std::filesystem::path& dir) {
  const auto path = dir / "tarnbell.lock";
  // There is no O_TRUNC: at this point the file may hold the mark of a process still running, or
  // the one a crashed run left to be read below.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return err(util::fmt("Nepavyko atidaryti {}: {}", path.string(), std::system_category().message(errno)));
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int e = errno;
    ::close(fd);
    if (e == EWOULDBLOCK)
      return err(util::fmt("programa jau veikia su duomenų aplanku {}; antroji kopija nepaleidžiama", dir.string()));
    return err(util::fmt("Nepavyko užrakinti {}: {}", path.string(), std::system_category().message(e)));
  }
  struct stat st {};
  // Must be read after the lock is won and before the truncation, which wipes the earlier run's
  // mark.
  const bool unclean = ::fstat(fd, &st) == 0 && st.st_size > 0;
  static constexpr char kRunning[] = "veikia\n";
  if (::ftruncate(fd, 0) == 0) (void)::pwrite(fd, kRunning, sizeof kRunning - 1, 0);
  // The descriptor now belongs to DirLock; closing it earlier would give up the lock.
  return std::make_shared<DirLock>(fd, unclean);
}

std::string save_folder(const std::string& downloads, const std::string& home) {
  std::error_code ec;
  if (!downloads.empty() && std::filesystem::is_directory(downloads, ec)) return downloads;
  return home;
}

}  // namespace platform
