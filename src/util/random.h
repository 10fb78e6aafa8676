#pragma once
// Random values from the system's cryptographic generator (libsodium's,
// which never fails once set up).
#include <cstddef>
#include <cstdint>
#include <string>

namespace util {

std::string random_bytes(std::size_t n);
std::uint64_t random_u64();
// `n` random bytes written as 2n lowercase hexadecimal digits.
std::string random_hex(std::size_t n);

}  // namespace util
