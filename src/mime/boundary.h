#pragma once
// The random parts of outgoing messages: multipart boundaries and
// Content-IDs, from the process's cryptographically seeded generator or a
// caller's seeded one (tests).
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace mime {

// Source of the random numbers. Empty means the process's generator.
using RandomFn = std::function<uint64_t()>;

uint64_t draw_random(const RandomFn& random);
// `prefix` and a fresh 64-bit number as 16 lower-case hexadecimal digits.
std::string make_boundary(std::string_view prefix, const RandomFn& random);
// "sig{counter}.{8 hex digits}@tarnbell".
std::string make_content_id(int counter, const RandomFn& random);

}  // namespace mime
