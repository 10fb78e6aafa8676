/*
 * Plays an IMAP server on one background thread, one connection at a time. Each command is read
 * with its literals, split into tag and verb, recorded, and offered to the script; an empty answer
 * from the script falls back to a built-in one, and the client's tag is filled in before sending.
 * Reads and writes go through a wrapper that hides whether the connection is plain or TLS, which
 * can change midway on STARTTLS. The recorded commands are shared with the test under a mutex.
 */
#include "fakes/fake_imap.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>

namespace fakes {
namespace {

std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 32);
  return s;
}

// Lets a script answer without knowing the tag: "$TAG OK done" with tag a1 becomes "a1 OK done".
std::string replace_tag(std::string text, const std::string& tag) {
  for (size_t p; (p = text.find("$TAG")) != std::string::npos;) text.replace(p, 4, tag);
  return text;
}

// One client connection, plain or TLS.
class Wire {
 public:
  explicit Wire(int fd) : fd_(fd) {}
  // Owns the descriptor. SSL_shutdown still writes to the socket, so the close comes last.
  ~Wire() {
    if (ssl_) {
      SSL_shutdown(ssl_);
      SSL_free(ssl_);
    }
    if (ctx_) SSL_CTX_free(ctx_);
    ::close(fd_);
  }

  // False when the certificate or key cannot be loaded or the handshake fails; whatever was
  // created by then is freed in the destructor.
  bool start_tls(const std::string& cert, const std::string& key) {
    ctx_ = SSL_CTX_new(TLS_server_method());
    if (!ctx_ || SSL_CTX_use_certificate_chain_file(ctx_, cert.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx_, key.c_str(), SSL_FILETYPE_PEM) != 1)
      return false;
    ssl_ = SSL_new(ctx_);
    SSL_set_fd(ssl_, fd_);
    // Plain bytes read ahead are dropped, so they cannot be taken for commands sent inside TLS.
    buf_.clear();
    return SSL_accept(ssl_) == 1;
  }
  bool tls() const { return ssl_ != nullptr; }

  bool send(const std::string& s) {
    size_t off = 0;
    while (off < s.size()) {
      int n = ssl_ ? SSL_write(ssl_, s.data() + off, int(s.size() - off))
                   : int(::send(fd_, s.data() + off, s.size() - off, MSG_NOSIGNAL));
      if (n <= 0) return false;
      off += size_t(n);
    }
    return true;
  }

  // One line without its CRLF; false at the end of the connection.
  bool line(std::string& out) {
    // Bytes after the line end stay buffered, so commands sent together are handed out one by one.
    for (;;) {
      size_t nl = buf_.find("\r\n");
      if (nl != std::string::npos) {
        out = buf_.substr(0, nl);
        buf_.erase(0, nl + 2);
        return true;
      }
      if (!fill()) return false;
    }
  }

  // Reads by count, not by line, because a literal may itself contain CRLF.
  bool bytes(size_t n, std::string& out) {
    while (buf_.size() < n)
      if (!fill()) return false;
    out = buf_.substr(0, n);
    buf_.erase(0, n);
    return true;
  }

 private:
  bool fill() {
    char tmp[16384];
    int n = ssl_ ? SSL_read(ssl_, tmp, sizeof tmp) : int(::recv(fd_, tmp, sizeof tmp, 0));
    // Covers a closed connection, an error and the receive timeout alike; callers then give up the
    // connection.
    if (n <= 0) return false;
    buf_.append(tmp, size_t(n));
    return true;
  }

  int fd_;
  SSL_CTX* ctx_ = nullptr;
  SSL* ssl_ = nullptr;
  std::string buf_;
};

// A command line ending in {n} or {n+} announces a literal.
bool literal_size(const std::string& line, size_t& n, bool& plus) {
  if (line.size() < 3 || line.back() != '}') return false;
  size_t open = line.rfind('{');
  if (open == std::string::npos) return false;
  // For "a1 LOGIN {5+}" the size is 13 and the brace is at 9, so the 2 characters "5+" are taken;
  // the plus is then removed and n becomes 5.
  std::string num = line.substr(open + 1, line.size() - open - 2);
  plus = !num.empty() && num.back() == '+';
  if (plus) num.pop_back();
  if (num.empty() || num.find_first_not_of("0123456789") != std::string::npos) return false;
  n = std::stoul(num);
  return true;
}

}  // namespace

// Does not throw: if the port cannot be bound, listen_fd_ becomes -1 and no thread starts. The
// thread is started last, when the socket and port_ are ready.
FakeImap::FakeImap(Options options, Script script) : options_(std::move(options)), script_(std::move(script)) {
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(options_.port);
  inet_pton(AF_INET, options_.address.c_str(), &a.sin_addr);
  if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listen_fd_, 8) != 0) {
    ::close(listen_fd_);
    listen_fd_ = -1;
    return;
  }
  socklen_t len = sizeof a;
  getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
  thread_ = std::thread([this] { serve(); });
}

FakeImap::~FakeImap() {
  stop_ = true;
  // There is no thread to join when the constructor gave up.
  if (thread_.joinable()) thread_.join();
  if (listen_fd_ >= 0) ::close(listen_fd_);
}

std::vector<ImapCommand> FakeImap::commands() const {
  std::lock_guard lock(mu_);
  return commands_;
}

void FakeImap::serve() {
  while (!stop_) {
    pollfd p{listen_fd_, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // A client silent for 5 seconds is dropped, so one blocked read cannot hold the only thread,
    // or the destructor's join, forever.
    timeval tv{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    serve_one(fd);
  }
}

void FakeImap::serve_one(int fd) {
  Wire w(fd);
  // Implicit TLS needs the handshake before the greeting; in the other modes the greeting goes out
  // in plain text.
  if (options_.tls == Tls::Implicit && !w.start_tls(options_.cert_file, options_.key_file)) return;
  if (!w.send(options_.greeting)) return;
  std::string line;
  while (!stop_ && w.line(line)) {
    // Gather the literals of the command, answering "+" to synchronising ones.
    size_t n;
    bool plus;
    // Repeats because the rest of the line may announce another literal, as in LOGIN {4} followed
    // by " {6}". The {n+} form gets no "+" reply, since the client does not wait for one.
    while (literal_size(line, n, plus)) {
      if (!plus && !w.send("+ go ahead\r\n")) return;
      std::string lit, rest;
      if (!w.bytes(n, lit) || !w.line(rest)) return;
      line += "\r\n" + lit + rest;
    }
    ImapCommand c;
    size_t sp = line.find(' ');
    c.tag = line.substr(0, sp);
    c.line = sp == std::string::npos ? "" : line.substr(sp + 1);
    c.verb = upper(c.line.substr(0, c.line.find(' ')));
    if (c.verb == "UID") {
      size_t s2 = c.line.find(' ', 4);
      // The subcommand joins the verb: "uid fetch 1:5" gives "UID FETCH".
      c.verb = "UID " + upper(c.line.substr(4, s2 == std::string::npos ? std::string::npos : s2 - 4));
    }
    // The state on arrival, so a STARTTLS sent in plain text is recorded as not encrypted.
    c.tls = w.tls();
    {
      // The lock is released before the script runs, so a script may call commands() and will find
      // this command there.
      std::lock_guard lock(mu_);
      commands_.push_back(c);
    }
    std::string answer = script_ ? script_(c) : std::string();
    // A script that answers STARTTLS itself replaces the upgrade: its text is sent and no
    // handshake follows.
    if (answer.empty() && c.verb == "STARTTLS" && options_.tls == Tls::StartTls) {
      // The injected text goes out with the OK, before the handshake, so it reaches the client
      // unencrypted.
      if (!w.send(replace_tag("$TAG OK begin TLS\r\n", c.tag) + options_.inject_after_starttls)) return;
      if (!w.start_tls(options_.cert_file, options_.key_file)) return;
      continue;
    }
    if (answer.empty() && c.verb == "LOGOUT") answer = "* BYE bye\r\n$TAG OK done\r\n";
    if (answer.empty()) answer = "$TAG OK done\r\n";
    if (!w.send(replace_tag(answer, c.tag))) return;
    // LOGOUT ends the connection even when the script supplied the answer.
    if (c.verb == "LOGOUT") return;
  }
}

}  // namespace fakes
