/*
 * Scans SMTP reply text line by line, for an AUTH offer and for 4xx or 5xx refusals. The refusal
 * scan carries an unfinished multi-line reply in pending from one call to the next, so the pieces
 * must arrive in order.
 */
#include "smtp/smtp_reply.h"

#include <cctype>
#include <utility>

namespace smtp {

bool starts_with_nocase(std::string_view s, std::string_view p) {
  if (s.size() < p.size()) return false;
  for (size_t i = 0; i < p.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(s[i])) != p[i]) return false;
  return true;
}

bool smtp_offers_auth(std::string_view text) {
  bool offered = false;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    // The size test makes index 8, the character after the keyword, readable; requiring a blank or
    // "=" there keeps out longer words such as "250-AUTHX".
    if (line.size() > 8 && (starts_with_nocase(line, "250-AUTH") || starts_with_nocase(line, "250 AUTH")) &&
        (line[8] == ' ' || line[8] == '='))
      offered = true;
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return offered;
}

void SmtpReplyWatch::feed(std::string_view in) {
  while (!in.empty()) {
    size_t nl = in.find('\n');
    std::string_view line = in.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() >= 3 && std::isdigit(static_cast<unsigned char>(line[0]))) {
      if (pending.empty()) {
        pending = line.substr(0, 1000);
      } else if (line.size() > 4 && pending.size() < 1000) {
        pending += ' ';
        // "550-a" then "550 b" becomes "550-a b": only the first line keeps its code and
        // separator.
        pending += line.substr(4, 1000);
      }
      if (line.size() == 3 || line[3] != '-') {
        std::string reply = std::exchange(pending, {});
        if (reply[0] == '4' || reply[0] == '5') refusal = std::move(reply);
      }
    }
    if (nl == std::string_view::npos) break;
    in.remove_prefix(nl + 1);
  }
}

}  // namespace smtp
