#include "update/own_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace update {
namespace {

Trust judge(const struct stat& st) {
  if (S_ISLNK(st.st_mode)) return Trust::link;
  if (!S_ISREG(st.st_mode)) return Trust::not_a_file;
  if (st.st_uid != ::geteuid()) return Trust::foreign_owner;
  if (st.st_mode & (S_IWGRP | S_IWOTH)) return Trust::others_may_write;
  return Trust::own;
}

}  // namespace

Trust own_file(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return Trust::missing;
  return judge(st);
}

std::optional<std::string> read_own_file(const std::filesystem::path& path, std::size_t max_bytes) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || judge(st) != Trust::own || static_cast<std::size_t>(st.st_size) > max_bytes) {
    ::close(fd);
    return std::nullopt;
  }
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    if (out.size() + static_cast<std::size_t>(n) > max_bytes) {
      ::close(fd);
      return std::nullopt;
    }
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

}  // namespace update
