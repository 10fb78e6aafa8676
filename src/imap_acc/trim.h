#pragma once
// Trimming of settings and header texts that are ASCII by nature (host and
// user names, addresses, display names from parsed headers).
#include <string_view>

namespace imap_acc {

// `s` without the ASCII white space (space, tab, CR, LF, FF, VT) at its ends.
inline std::string_view trim_ascii(std::string_view s) {
  constexpr std::string_view kBlank = " \t\r\n\f\v";
  const size_t a = s.find_first_not_of(kBlank);
  if (a == std::string_view::npos) return {};
  return s.substr(a, s.find_last_not_of(kBlank) - a + 1);
}

}  // namespace imap_acc
