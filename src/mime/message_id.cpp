/*
 * Formats a time and a random number into an id; the clock and the random source are read only in
 * the wrapper, so the formatting itself depends on its arguments alone.
 */
#include "mime/message_id.h"

#include <chrono>
#include <cstdio>

#include "util/random.h"

namespace mime {

std::string message_id(std::int64_t now_ms, std::uint64_t random, const std::string& email) {
  auto at = email.rfind('@');
  std::string domain = at == std::string::npos ? email : email.substr(at + 1);
  // A 64-bit value takes up to 16 hex digits, plus the closing null.
  char hex[17];
  std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(random));
  return "<" + std::to_string(now_ms) + "." + hex + "@" + domain + ">";
}

std::string new_message_id(const std::string& email) {
  auto now = std::chrono::system_clock::now();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  return message_id(ms, util::random_u64(), email);
}

}  // namespace mime
