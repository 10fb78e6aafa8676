/*
 * Replaces, backs up and reads whole files through POSIX calls. replace_file writes and flushes a
 * temporary file, renames it over the target and then flushes the directory. keep_backup tries a
 * hard link first and turns to read_file for a copy when linking fails. Both read functions end in
 * read_file_if, which checks the open descriptor and not the path.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace platform {
namespace {

std::string os_text(int e) { return std::system_category().message(e); }

std::optional<WriteFailure> fail(WriteStep step, int e) { return WriteFailure{step, os_text(e)}; }

// A rename or new link is a change to the directory, so it needs its own fsync to outlast a power
// cut. Failures are ignored, as the file is already in place by then.
void sync_parent(const std::filesystem::path& path) {
  auto dir = path.parent_path();
  if (dir.empty()) dir = ".";
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

std::optional<WriteFailure> replace_file(const std::filesystem::path& path,
                                         const std::filesystem::path& tmp, std::string_view bytes,
                                         std::optional<mode_t> mode) {
  // The mode is passed at creation so that a new file is never wider than asked, even before the
  // fchmod below, which also undoes what the umask took away.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode.value_or(0666));
  if (fd < 0) return fail(WriteStep::Open, errno);
  // open() keeps the bits of a file that already existed.
  if (mode && ::fchmod(fd, *mode) != 0) {
    int e = errno;
    ::close(fd);
    return fail(WriteStep::Open, e);
  }
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      return fail(WriteStep::Write, e);
    }
    // write may take fewer bytes than offered: if 4 of 10 go out, p moves on by 4 and the loop
    // offers the other 6.
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  // The data must reach the disk before the rename; otherwise a crash could leave the final name
  // on an incomplete file.
  if (::fsync(fd) != 0) {
    int e = errno;
    ::close(fd);
    return fail(WriteStep::Write, e);
  }
  if (::close(fd) != 0) return fail(WriteStep::Write, errno);
  // Both paths must be on one filesystem, or rename fails. A temporary file left by a failure is
  // truncated by the next call that uses the same name.
  if (::rename(tmp.c_str(), path.c_str()) != 0) return fail(WriteStep::Rename, errno);
  sync_parent(path);
  return std::nullopt;
}

void keep_backup(const std::filesystem::path& path, std::optional<mode_t> mode) {
  std::string base = path.string() + ".bad";
  for (int i = 1; i < 1000; ++i) {
    std::string name = i == 1 ? base : base + "." + std::to_string(i);
    // A hard link keeps the old bytes without reading them (the file may be
    // unreadable to us) and never replaces an earlier backup.
    if (::link(path.c_str(), name.c_str()) == 0) {
      // The link shares its inode with the original, so this changes the permissions of path too.
      // For the same reason the backup holds the old bytes only if path is then replaced by
      // rename, not rewritten in place.
      if (mode) ::chmod(name.c_str(), *mode);
      sync_parent(path);
      return;
    }
    if (errno != EEXIST) break;
  }
  // No hard links here: fall back to a copy when the file can be read.
  auto bytes = read_file(path, std::size_t(64) << 20);
  if (!bytes) return;
  for (int i = 1; i < 1000; ++i) {
    std::string name = i == 1 ? base : base + "." + std::to_string(i);
    // O_EXCL makes a taken name fail with EEXIST, so the loop moves on to the next number and no
    // earlier backup is overwritten.
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode.value_or(0666));
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return;
    }
    if (mode) ::fchmod(fd, *mode);
    ssize_t n = ::write(fd, bytes->data(), bytes->size());
    (void)n;
    ::fsync(fd);
    ::close(fd);
    return;
  }
}

std::optional<std::string> read_file(const std::filesystem::path& path, std::size_t max_bytes) {
  return read_file_if(path, max_bytes, 0, [](const struct stat& st) { return S_ISREG(st.st_mode); });
}

std::optional<std::string> read_file_if(const std::filesystem::path& path, std::size_t max_bytes, int open_flags,
                                        const std::function<bool(const struct stat&)>& accept) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | open_flags);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  // accept runs only after fstat has succeeded and the file has proved to be a regular one.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !accept(st) ||
      static_cast<std::size_t>(st.st_size) > max_bytes) {
    ::close(fd);
    return std::nullopt;
  }
  // The size may have grown since fstat: the limit holds for what is read.
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    // The test for a negative n comes first, so the cast sees real counts only. A file of exactly
    // max_bytes is still accepted.
    if (n < 0 || out.size() + static_cast<std::size_t>(n) > max_bytes) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

std::filesystem::path tmp_sibling(const std::filesystem::path& path) {
  auto p = path;
  // Replaces the last extension whatever it is: "a.json" and "a.txt" both give "a.json.tmp".
  p.replace_extension(".json.tmp");
  return p;
}

}  // namespace platform
