#pragma once
// The process's own memory as the kernel counts it.
#include <cstddef>
#include <optional>

namespace platform {

// Resident pages backed by no file (heaps, stacks and other anonymous
// mappings), in bytes; nullopt where the kernel does not say.
std::optional<std::size_t> anonymous_resident_bytes();

}  // namespace platform
