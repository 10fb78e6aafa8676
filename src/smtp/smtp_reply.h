#pragma once
// Reading an SMTP server's replies as libcurl hands them over: whether an
// EHLO answer offers AUTH, and the last refusal of a transfer.
#include <string>
#include <string_view>

namespace smtp {

// Case-insensitive prefix test; `prefix` is upper case.
bool starts_with_nocase(std::string_view s, std::string_view prefix);

// Whether a piece of server text holds a "250-AUTH" or "250 AUTH" line.
bool smtp_offers_auth(std::string_view text);

// The server's last refusal ("552 5.3.4 Message size exceeds fixed limit";
// the lines of a multi-line one joined by blanks), each kept to about 2,000
// bytes. A later success (the QUIT after it) does not replace it.
struct SmtpReplyWatch {
  std::string pending;
  std::string refusal;
  void feed(std::string_view text);
};

}  // namespace smtp
