#pragma once
// Message-ID header values for messages this program writes.
#include <cstdint>
#include <string>

namespace mime {

// "<{ms}.{hex}@{domain}>": the domain is what follows the last "@" of the
// address (the whole address without one).
std::string message_id(std::int64_t now_ms, std::uint64_t random, const std::string& email);

// A fresh id of the above form for a message from `email`, now.
std::string new_message_id(const std::string& email);

}  // namespace mime
