#pragma once
// The mailbox commands of the Gmail provider: signing the current mailbox
// in and out, adding a Gmail mailbox, importing its Gmail signature.
#include <string>

#include "util/result.h"

namespace app {
class AppState;
class CommandTable;
}  // namespace app

namespace gmail {

// The signed-in address. "Ši dėžutė ne Gmail" for an IMAP mailbox.
Result<std::string> login(app::AppState& state);
// Adds the signed-in mailbox (or signs in the entry that has its address,
// or "main" while it has none) and makes it current; answers the address.
Result<std::string> add_gmail_account(app::AppState& state);
// "main" forgets its credentials, mail and address; any other mailbox is removed.
Status logout(app::AppState& state);
// The signature HTML of the mailbox's send-as address, as Gmail gives it.
Result<std::string> import_gmail_signature(app::AppState& state);

void register_commands(app::CommandTable& table);

}  // namespace gmail
