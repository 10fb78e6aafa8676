#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "platform/memory.h"

namespace {

constexpr std::size_t kMb = std::size_t(1) << 20;

// Touched anonymous pages are counted and leave the count when unmapped;
// the pages of a mapped file are not counted at all.
TEST(AnonymousMemory, CountsTouchedAnonymousPagesAndNoFilePages) {
  const std::size_t size = 64 * kMb;
  auto before = platform::anonymous_resident_bytes();
  ASSERT_TRUE(before);
  void* anon = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(anon, MAP_FAILED);
  std::memset(anon, 1, size);
  auto touched = platform::anonymous_resident_bytes();
  ::munmap(anon, size);
  auto unmapped = platform::anonymous_resident_bytes();
  ASSERT_TRUE(touched && unmapped);
  EXPECT_GE(*touched, *before + size * 9 / 10);
  EXPECT_LT(*unmapped, *touched - size / 2);

  const auto path = std::filesystem::temp_directory_path() / ("tb-memory-" + std::to_string(::getpid()));
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  std::string block(kMb, 'x');
  for (std::size_t i = 0; i < size / kMb; ++i) ASSERT_EQ(::write(fd, block.data(), block.size()), ssize_t(kMb));
  void* file = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  ASSERT_NE(file, MAP_FAILED);
  auto base = platform::anonymous_resident_bytes();
  volatile unsigned sum = 0;
  for (std::size_t i = 0; i < size; i += 4096) sum = sum + static_cast<const unsigned char*>(file)[i];
  auto read = platform::anonymous_resident_bytes();
  ::munmap(file, size);
  ::close(fd);
  std::filesystem::remove(path);
  ASSERT_TRUE(base && read);
  EXPECT_LT(*read, *base + size / 4);
}

}  // namespace
