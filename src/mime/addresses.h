#pragma once
// Address lists as the user types them and as header values.
#include <string>
#include <string_view>
#include <vector>

namespace mime {

// "Name <address>", the name quoted or encoded as needed; the bare address
// when the name is blank.
std::string format_from(std::string_view name, std::string_view address);
// Cuts at "," and ";" outside double quotes and angle brackets; entries trimmed,
// empty ones dropped.
std::vector<std::string> split_addresses(std::string_view list);
// To/Cc header value: entries with non-ASCII display names get them encoded.
std::string encode_address_list(std::string_view list);

}  // namespace mime
