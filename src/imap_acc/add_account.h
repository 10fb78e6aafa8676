#pragma once
// Adding an IMAP/SMTP mailbox: its settings proved by logging in to both
// servers, then registered, its password stored, and made the active one.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "accounts/conn.h"
#include "util/result.h"

namespace app {
class AppState;
}

namespace imap_acc {

struct ImapInput {
  std::string email;
  std::string name;
  std::string imap_host;
  std::uint16_t imap_port = 0;
  std::string smtp_host;
  std::uint16_t smtp_port = 0;
  std::string username;
  std::string password;
};

// The "input" argument; the error is the reader's description.
Result<ImapInput> imap_input_from_json(const nlohmann::ordered_json& v);

// IMAP login and SELECT INBOX, then an SMTP session with authentication.
// Runs on a blocking worker.
Status test(const accounts::Conn& conn);

// The new mailbox's trimmed address. Nothing stays registered on failure.
Result<std::string> add_imap_account(app::AppState& state, const ImapInput& in);

}  // namespace imap_acc
