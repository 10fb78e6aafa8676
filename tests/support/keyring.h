#pragma once
// A real desktop keyring for the tests: a private session bus (one per test
// process, with no services it could start by itself) and GNOME Keyring's
// Secret Service on it, unlocked with a test password, in a home folder of
// its own. The bus becomes this process's session bus the first time it is
// asked for; the keyring can be started, paused, stopped and started anew.
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace testing_support {

class Keyring {
 public:
  // The first tool this needs that the machine lacks, if any.
  static std::optional<std::string> missing_tool();

  Keyring();  // starts the keyring; ok() tells whether it answers
  ~Keyring();
  Keyring(const Keyring&) = delete;
  Keyring& operator=(const Keyring&) = delete;

  bool ok() const { return daemon_ > 0; }
  void pause();   // stops answering, as a hung keyring does
  void resume();
  void stop();    // gone: nobody on the bus answers for the Secret Service
  // Locks the default collection, as the desktop does after a while.
  bool lock();

  // Runs a program (secret-tool) against this keyring; its standard output.
  std::string run(const std::vector<std::string>& argv) const;

 private:
  TempDir home_;
  pid_t daemon_ = -1;
};

}  // namespace testing_support
