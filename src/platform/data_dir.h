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

// Makes the folder 0700 and takes the group's and others' rights from the
// files directly in it (stores, their journals, the secrets file): a folder
// moved from its legacy place or made by an older version may have been
// readable by all. Never fails; what cannot be changed stays.
void restrict_data_dir(const std::filesystem::path& dir);

// The data folder's lock, held while the object lives (and by the kernel
// until the process ends, however it ends).
//
// The lock file also tells whether the run before ended as it should: it
// holds a line while a program runs and is emptied when the lock is given
// up; a line found when the lock is taken was left by a run that was
// killed or crashed.
class DirLock {
 public:
  DirLock(int fd, bool unclean_before) : fd_(fd), unclean_before_(unclean_before) {}
  ~DirLock();
  DirLock(const DirLock&) = delete;
  DirLock& operator=(const DirLock&) = delete;

  // The run before this one did not end as it should.
  bool unclean_before() const { return unclean_before_; }

 private:
  int fd_;
  bool unclean_before_;
};

// Locks "tarnbell.lock" in the folder, so that one process at a time works
// on it (sends its scheduled mail, writes its stores), whether or not a
// session bus keeps the program to one instance. The error is the text the
// program stops with when another process holds it.
Result<std::shared_ptr<DirLock>> lock_data_dir(const std::filesystem::path& dir);

// Where a save dialog opens when the page names only a file: the user's
// Downloads folder when the desktop names one that exists, else the home
// folder (an empty `downloads` means none is named).
std::string save_folder(const std::string& downloads, const std::string& home);

}  // namespace platform
