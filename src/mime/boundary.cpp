/*
 * Makes multipart boundaries and Content-IDs from a fixed text and a random number in hexadecimal.
 */
#include "mime/boundary.h"

#include <cstdio>

#include "util/random.h"

namespace mime {
namespace {

uint64_t process_random() { return util::random_u64(); }

std::string lower_hex(uint64_t v, int digits) {
  // Room for the 16 digits of a 64-bit number and the terminating NUL.
  char buf[17];
  std::snprintf(buf, sizeof buf, "%0*llx", digits, static_cast<unsigned long long>(v));
  return buf;
}

}  // namespace

uint64_t draw_random(const RandomFn& random) { return random ? random() : process_random(); }

std::string make_boundary(std::string_view prefix, const RandomFn& random) {
  return std::string(prefix) + lower_hex(draw_random(random), 16);
}

std::string make_content_id(int counter, const RandomFn& random) {
  // The width in lower_hex only pads; the mask is what limits the number to 8 digits.
  return "sig" + std::to_string(counter) + "." + lower_hex(draw_random(random) & 0xFFFFFFFFu, 8) + "@tarnbell";
}

}  // namespace mime
