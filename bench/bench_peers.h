#pragma once
// The test mail servers (Dovecot and Postfix on loopback, tests/peers) for one
// benchmark run: started in a temporary folder, stopped and removed at the end.
// They need root inside a private network namespace:
//   unshare --net bash -c 'ip link set lo up; build/rel/<benchmark>'
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/mail_peers.h"
#include "support/source_dir.h"

class BenchPeers {
 public:
  explicit BenchPeers(const char* program) {
    char tmpl[] = "/tmp/bench-peers-XXXXXX";
    if (!mkdtemp(tmpl)) return;
    dir_ = tmpl;
    std::filesystem::permissions(dir_, std::filesystem::perms(0755));  // the servers' own users look inside
    peers_dir_ = dir_ + "/peers";
    std::string start = (testing_support::source_dir() / "tests/peers/start.sh").string() + " " + peers_dir_ + " >" + dir_ +
                        "/start.log 2>&1";
    if (std::system(start.c_str()) != 0) {
      std::fprintf(stderr, "%s: the mail servers did not start (see %s/start.log); run as root in\n"
                           "  unshare --net bash -c 'ip link set lo up; %s'\n", program, dir_.c_str(), program);
      return;
    }
    started_ = true;
    setenv("TB_MAIL_PEERS_DIR", peers_dir_.c_str(), 1);
    setenv("SSL_CERT_FILE", peers().ca_file.c_str(), 1);
  }
  ~BenchPeers() {
    if (started_)
      std::system(((testing_support::source_dir() / "tests/peers/stop.sh").string() + " " + peers_dir_ + " >/dev/null 2>&1").c_str());
    // The start log stays when the servers did not start.
    if (started_ && !dir_.empty()) std::filesystem::remove_all(dir_);
  }
  BenchPeers(const BenchPeers&) = delete;
  BenchPeers& operator=(const BenchPeers&) = delete;

  bool ok() const { return started_; }
  // The run's own temporary folder, for stores and other files.
  const std::string& dir() const { return dir_; }
  const testing_support::MailPeers& peers() const { return testing_support::mail_peers(); }

 private:
  std::string dir_;
  std::string peers_dir_;
  bool started_ = false;
};
