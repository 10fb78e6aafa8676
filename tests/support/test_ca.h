#pragma once
// A throw-away certificate authority and a server certificate for
// "localhost" and 127.0.0.1 (and any further IP addresses given), made with
// the openssl tool in a temp folder.
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace testing_support {

class TestCa {
 public:
  explicit TestCa(const std::vector<std::string>& extra_ips = {});  // throws std::runtime_error when openssl fails
  const std::filesystem::path& ca_cert() const { return ca_cert_; }
  const std::filesystem::path& server_cert() const { return server_cert_; }
  const std::filesystem::path& server_key() const { return server_key_; }

 private:
  TempDir dir_;
  std::filesystem::path ca_cert_, server_cert_, server_key_;
};

}  // namespace testing_support
