/*
 * Builds a certificate chain by running the openssl tool three times: a self-signed CA, a server
 * key with its request, and the request signed by that CA. The order matters, as each step reads
 * files the earlier ones wrote.
 */
#include "support/test_ca.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

namespace testing_support {
namespace {

void run(const std::string& cmd) {
  if (std::system((cmd + " >/dev/null 2>&1").c_str()) != 0)
    throw std::runtime_error("command failed: " + cmd);
}

}  // namespace

TestCa::TestCa(const std::vector<std::string>& extra_ips) {
  auto d = dir_.path();
  ca_cert_ = d / "ca.pem";
  server_cert_ = d / "server.pem";
  server_key_ = d / "server.key";
  // Quotes keep a space in the temp path from splitting the shell command.
  auto q = [](const std::filesystem::path& p) { return "'" + p.string() + "'"; };
  auto ca_key = d / "ca.key", csr = d / "server.csr", ext = d / "ext.cnf";
  std::string san = "DNS:localhost,IP:127.0.0.1";
  for (const std::string& ip : extra_ips) san += ",IP:" + ip;
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before openssl reads it through -extfile.
  std::ofstream(ext) << "subjectAltName=" << san << "\n"
                        "basicConstraints=CA:FALSE\n"
                        "keyUsage=digitalSignature,keyEncipherment\n"
                        "extendedKeyUsage=serverAuth\n";
  run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
      "-subj '/CN=Tarnbell Test CA' -keyout " + q(ca_key) + " -out " + q(ca_cert_));
  run("openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes "
      "-subj '/CN=localhost' -keyout " + q(server_key_) + " -out " + q(csr));
  run("openssl x509 -req -in " + q(csr) + " -CA " + q(ca_cert_) + " -CAkey " + q(ca_key) +
      " -CAcreateserial -days 2 -extfile " + q(ext) + " -out " + q(server_cert_));
}

}  // namespace testing_support
