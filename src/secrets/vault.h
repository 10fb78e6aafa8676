#pragma once
// The operating system's credential vault, as the secret store needs it:
// generic passwords named by a service and an account name. Where the
// system has no vault every operation fails, which leaves the store in its
// file mode.
#include <string>

namespace secrets {

enum class VaultStatus { Found, Absent, Failed };

struct VaultRead {
  VaultStatus status = VaultStatus::Failed;
  std::string data;  // valid UTF-8 when Found
};

class Vault {
 public:
  virtual ~Vault() = default;
  virtual VaultRead read(const std::string& service, const std::string& account) = 0;
  // Creates the item or replaces its data.
  virtual bool write(const std::string& service, const std::string& account,
                     const std::string& data) = 0;
  virtual bool remove(const std::string& service, const std::string& account) = 0;
};

// The vault of this system.
Vault& system_vault();

}  // namespace secrets
