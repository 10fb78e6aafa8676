#include "fakes/fake_vault.h"

namespace fakes {

secrets::VaultRead FakeVault::read(const std::string& service, const std::string& account) {
  std::lock_guard g(mu_);
  Item key{service, account};
  ++reads_[key];
  if (fail_reads || failing_reads.count(key)) return {secrets::VaultStatus::Failed, {}};
  auto it = items_.find(key);
  if (it == items_.end()) return {secrets::VaultStatus::Absent, {}};
  return {secrets::VaultStatus::Found, it->second};
}

bool FakeVault::write(const std::string& service, const std::string& account, const std::string& data) {
  std::lock_guard g(mu_);
  ++writes_;
  if (fail_writes) return false;
  items_[{service, account}] = data;
  return true;
}

bool FakeVault::remove(const std::string& service, const std::string& account) {
  std::lock_guard g(mu_);
  return items_.erase({service, account}) > 0;
}

void FakeVault::put(const std::string& service, const std::string& account, const std::string& data) {
  std::lock_guard g(mu_);
  items_[{service, account}] = data;
}

std::optional<std::string> FakeVault::data(const std::string& service, const std::string& account) const {
  std::lock_guard g(mu_);
  auto it = items_.find({service, account});
  if (it == items_.end()) return std::nullopt;
  return it->second;
}

int FakeVault::reads(const std::string& service, const std::string& account) const {
  std::lock_guard g(mu_);
  auto it = reads_.find({service, account});
  return it == reads_.end() ? 0 : it->second;
}

int FakeVault::writes() const {
  std::lock_guard g(mu_);
  return writes_;
}

}  // namespace fakes
