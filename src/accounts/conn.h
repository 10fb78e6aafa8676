#pragma once
// The connection parameters of one IMAP/SMTP mailbox, passed by value to
// every IMAP and SMTP operation. The application state builds it from the
// registry's server settings and the stored password.
#include <cstdint>
#include <string>

namespace accounts {

struct Conn {
  std::string imap_host;
  std::uint16_t imap_port = 0;  // 0 stands for 993
  std::string smtp_host;
  std::uint16_t smtp_port = 0;  // 0 or 465: implicit TLS
  std::string username;
  std::string password;
  std::string name;   // sender display name
  std::string email;  // sender address

  bool operator==(const Conn&) const = default;
};

}  // namespace accounts
