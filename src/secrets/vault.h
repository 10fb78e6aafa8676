#pragma once
// The operating system's credential vault, as the secret store needs it:
// generic passwords named by a service and an account name. Where the
// system has no vault every operation fails, which leaves the store in its
// file mode.
#include <chrono>
#include <string>

namespace secrets {

enum class VaultStatus { Found, Absent, Failed };

struct VaultRead {
  VaultStatus status = VaultStatus::Failed;
  std::string data;  // valid UTF-8 when Found
};

// What the vault answered when asked, once per process, whether it can be
// used: it can; there is none (or nowhere to keep items); or it stayed
// locked because the person refused to unlock it.
enum class VaultAccess { Usable, Missing, Refused };

class Vault {
 public:
  virtual ~Vault() = default;
  // Asked once per process, before any other operation of vault mode.
  virtual VaultAccess open() { return VaultAccess::Usable; }
  virtual VaultRead read(const std::string& service, const std::string& account) = 0;
  // Creates the item or replaces its data.
  virtual bool write(const std::string& service, const std::string& account,
                     const std::string& data) = 0;
  virtual bool remove(const std::string& service, const std::string& account) = 0;
  // A ready-to-show note on why the vault is not in use right now (it
  // stayed locked, it stopped answering); empty when there is nothing to say.
  virtual std::string note() { return {}; }
  // Forgets what open() learnt, as a new process would (tests).
  virtual void forget() {}
};

// How long the system vault may take. A call that takes longer fails, and
// the vault is then taken as gone for the rest of the run, so that no later
// call waits as well. Unlocking waits for a person typing a password.
struct VaultLimits {
  std::chrono::milliseconds call{5000};
  std::chrono::milliseconds unlock{60000};
};

// The vault of this system.
Vault& system_vault();

// Replaces the system vault's limits (tests shorten them).
void set_vault_limits(VaultLimits limits);

}  // namespace secrets
