#pragma once
// An in-memory credential vault for the secret store's tests: items by
// service and account, switches that make reads or writes fail, and a
// count of reads per item.
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "secrets/vault.h"

namespace fakes {

class FakeVault : public secrets::Vault {
 public:
  using Item = std::pair<std::string, std::string>;  // service, account

  secrets::VaultAccess open() override { return access; }
  secrets::VaultRead read(const std::string& service, const std::string& account) override;
  bool write(const std::string& service, const std::string& account, const std::string& data) override;
  bool remove(const std::string& service, const std::string& account) override;
  std::string note() override { return note_text; }

  void put(const std::string& service, const std::string& account, const std::string& data);
  std::optional<std::string> data(const std::string& service, const std::string& account) const;
  int reads(const std::string& service, const std::string& account) const;
  int writes() const;

  secrets::VaultAccess access = secrets::VaultAccess::Usable;  // what open() answers
  std::string note_text;                                       // what note() answers
  bool fail_reads = false;   // every read fails (not "absent")
  bool fail_writes = false;  // every write is refused
  std::set<Item> failing_reads;  // reads of these items fail

 private:
  mutable std::mutex mu_;
  std::map<Item, std::string> items_;
  std::map<Item, int> reads_;
  int writes_ = 0;
};

}  // namespace fakes
