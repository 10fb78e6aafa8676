#pragma once
// What the layers above keep for each account for the program's life (the
// mailboxes of mail/mailbox.h: kept sessions, caches, pacers). The state
// holds it without knowing its kind and closes an account's part when the
// account is removed.
#include <string>

namespace app {

class AccountParts {
 public:
  virtual ~AccountParts() = default;
  // Ends what the account keeps open and drops its caches. Safe to call
  // from any thread, also for an account that has nothing kept.
  virtual void close(const std::string& account_id) = 0;
};

}  // namespace app
