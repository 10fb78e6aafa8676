#pragma once
// A scripted IMAP server on loopback for what a real server will not do:
// missing MOVE or UID EXPUNGE, no UIDNEXT, odd literals, refusing plaintext,
// bytes injected around STARTTLS. It serves one connection at a time on a
// thread of its own. The script sees each command (literals inlined) and
// answers with raw protocol text in which "$TAG" stands for the command's tag.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fakes {

struct ImapCommand {
  std::string tag;
  std::string verb;  // upper case, "UID MOVE" for UID commands
  std::string line;  // the whole command after the tag, literals inlined
  bool tls = false;  // arrived over TLS
};

class FakeImap {
 public:
  enum class Tls { None, Implicit, StartTls };
  struct Options {
    std::string address = "127.0.0.1";
    uint16_t port = 0;  // 0: any free port
    Tls tls = Tls::None;
    std::string cert_file, key_file;  // for Implicit and StartTls
    std::string greeting = "* OK [CAPABILITY IMAP4rev1 STARTTLS] fake ready\r\n";
    // Sent right after the STARTTLS answer, before the handshake (as a
    // man in the middle would).
    std::string inject_after_starttls;
  };
  // Returns the answer to one command. Commands the script leaves alone
  // (empty answer) get "$TAG OK done"; LOGOUT gets BYE and OK; STARTTLS
  // is handled here when the options ask for it.
  using Script = std::function<std::string(const ImapCommand&)>;

  FakeImap(Options options, Script script);
  ~FakeImap();
  FakeImap(const FakeImap&) = delete;
  FakeImap& operator=(const FakeImap&) = delete;

  // False when the address could not be bound (for example taken).
  bool listening() const { return listen_fd_ >= 0; }
  uint16_t port() const { return port_; }
  const std::string& address() const { return options_.address; }
  std::vector<ImapCommand> commands() const;

 private:
  void serve();
  void serve_one(int fd);

  Options options_;
  Script script_;
  int listen_fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mu_;
  std::vector<ImapCommand> commands_;
  std::thread thread_;
};

}  // namespace fakes
