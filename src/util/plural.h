#pragma once
// Lithuanian counts: the noun's form follows the number's last digits.
#include <array>
#include <cstdint>
#include <string>

#include "util/fmt.h"

namespace util {

// forms: {1 "naujas laiškas", 2–9 "nauji laiškai", 0 and 10–20 "naujų laiškų"}.
inline const std::string& plural_form(uint64_t n, const std::array<std::string, 3>& forms) {
  const uint64_t tens = n % 100;
  const uint64_t ones = n % 10;
  if (tens >= 11 && tens <= 19) return forms[2];
  if (ones == 1) return forms[0];
  if (ones == 0) return forms[2];
  return forms[1];
}

// "21 naujas laiškas", "3 nauji laiškai", "10 naujų laiškų".
inline std::string count_text(uint64_t n, const std::array<std::string, 3>& forms) {
  return fmt("{} {}", n, plural_form(n, forms));
}

}  // namespace util
