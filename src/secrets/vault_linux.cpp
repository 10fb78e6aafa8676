// This system has no credential vault of the kind the store expects: every
// operation fails, and the signing test never selects vault mode here.
#include "secrets/vault.h"

namespace secrets {
namespace {

class NoVault final : public Vault {
 public:
  VaultRead read(const std::string&, const std::string&) override { return {VaultStatus::Failed, {}}; }
  bool write(const std::string&, const std::string&, const std::string&) override { return false; }
  bool remove(const std::string&, const std::string&) override { return false; }
};

}  // namespace

Vault& system_vault() {
  static NoVault v;
  return v;
}

}  // namespace secrets
