#pragma once
// Hooks for tests only: the store's state is process-wide, so each test
// starts it afresh, as a new process would.
#include <optional>

#include "secrets/vault.h"

namespace secrets::testing {

// Forgets the file path, the mode and the cache. `vault` stands in for the
// system vault (nullptr: the system one); `keychain` decides the mode in
// place of the signing test (nullopt: the test runs as usual).
void reset(Vault* vault, std::optional<bool> keychain);

}  // namespace secrets::testing
