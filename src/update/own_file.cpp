/*
 * Classifies a file by its type, owner and write bits, and applies the same judgement to a path
 * and to a file opened for reading.
 */
#include "update/own_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files.h"

namespace update {
namespace {

Trust judge(const struct stat& st) {
  if (S_ISLNK(st.st_mode)) return Trust::link;
  if (!S_ISREG(st.st_mode)) return Trust::not_a_file;
  if (st.st_uid != ::geteuid()) return Trust::foreign_owner;
  // Mode 0664 is refused for its group write bit, while 0644 passes.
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
  // O_NONBLOCK keeps the open from waiting on a pipe, which the judgement then refuses.
  return platform::read_file_if(path, max_bytes, O_NOFOLLOW | O_NONBLOCK,
                                [](const struct stat& st) { return judge(st) == Trust::own; });
}

}  // namespace update
