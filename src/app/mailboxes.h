#pragma once
// The mailbox list, switching and removal.
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/commands.h"

namespace app {

struct AccountInfo {
  std::string id;
  std::string kind;  // "gmail" or "imap"
  std::string email;
  std::string name;
};

struct AccountsInfo {
  std::string active;
  std::vector<AccountInfo> accounts;
};

AccountsInfo list_accounts(const AppState& state);
// Writes the buffered AI usage into the main store, then activates `id`.
Status switch_account(AppState& state, const std::string& id);
// Removes a mailbox other than "main" with its credential, cached token,
// open store, registry entry and store files.
Status remove_account(AppState& state, const std::string& id);

void register_mailbox_commands(CommandTable& t);

void to_json(Json& j, const AccountInfo& a);
void to_json(Json& j, const AccountsInfo& a);

}  // namespace app
