// libFuzzer target: the nesting check that guards the page messages. Text it
// lets through must be safe to read, copy and write out with the plain
// parser, and it must agree with the strict reader on depth.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>

#include "util/json_strict.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t kDepth = 16;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  const bool within = util::json_nesting_within(text, kDepth);
  auto strict = util::parse_json_strict(text, kDepth);
  // What the strict reader takes never nests deeper than the check allows.
  if (strict.ok() && !within) __builtin_trap();
  if (!within) return 0;
  auto j = nlohmann::ordered_json::parse(text, nullptr, false);
  if (j.is_discarded()) return 0;
  auto copy = j;
  (void)copy.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return 0;
}
