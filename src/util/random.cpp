#include "util/random.h"

#include <sodium.h>

#include <cstdlib>

namespace util {
namespace {

void ready() {
  // sodium_init is safe to call from several threads and more than once;
  // below zero means the generator could not be set up at all.
  static const bool ok = sodium_init() >= 0;
  if (!ok) std::abort();
}

}  // namespace

std::string random_bytes(std::size_t n) {
  ready();
  std::string out(n, '\0');
  randombytes_buf(out.data(), out.size());
  return out;
}

std::uint64_t random_u64() {
  ready();
  std::uint64_t v = 0;
  randombytes_buf(&v, sizeof v);
  return v;
}

std::string random_hex(std::size_t n) {
  static constexpr char kHex[] = "0123456789abcdef";
  const std::string bytes = random_bytes(n);
  std::string out;
  out.reserve(2 * n);
  for (unsigned char c : bytes) {
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 15]);
  }
  return out;
}

}  // namespace util
