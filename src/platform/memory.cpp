#include "platform/memory.h"

#include <unistd.h>

#include <sstream>

#include "platform/files.h"

namespace platform {

std::optional<std::size_t> anonymous_resident_bytes() {
  // Pages: the whole size, the resident ones, and of those the ones backed
  // by a file or shared memory.
  auto statm = read_file("/proc/self/statm", 4096);
  if (!statm) return std::nullopt;
  std::istringstream in(*statm);
  std::size_t size = 0, resident = 0, file_backed = 0;
  if (!(in >> size >> resident >> file_backed) || file_backed > resident) return std::nullopt;
  long page = ::sysconf(_SC_PAGESIZE);
  if (page <= 0) return std::nullopt;
  return (resident - file_backed) * static_cast<std::size_t>(page);
}

}  // namespace platform
