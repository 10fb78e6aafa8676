#pragma once
// Texts of HTTP: the standard reason phrases and the form encoding of one
// name or value.
#include <string>
#include <string_view>

namespace http {

// "Unauthorized" for 401; null for a status without a standard phrase.
const char* reason_phrase(long status);

// application/x-www-form-urlencoded bytes of one name or value: letters,
// digits and *-._ stay, a space becomes "+", every other byte is %XX.
std::string form_escape(std::string_view text);

}  // namespace http
