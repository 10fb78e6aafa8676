#pragma once
// A scripted SMTP server on a loopback port that offers STARTTLS and AUTH
// and refuses every login: an SMTP server where the mailbox's password is
// wrong while its IMAP server takes it. Without `offer_auth` it offers no
// AUTH at all and takes every command and message; `at_quit` (set before
// the first connection) then runs before it answers QUIT, to hold the
// answer back or to end the client meanwhile.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <functional>
#include <string>
#include <thread>

namespace imap_test {

class SmtpRefuser {
 public:
  SmtpRefuser(const std::string& cert_file, const std::string& key_file, bool offer_auth = true)
      : offer_auth_(offer_auth) {
    // A client that goes away mid-session must not end the test program
    // when the server writes to it over TLS.
    std::signal(SIGPIPE, SIG_IGN);
    ctx_ = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate_chain_file(ctx_, cert_file.c_str());
    SSL_CTX_use_PrivateKey_file(ctx_, key_file.c_str(), SSL_FILETYPE_PEM);
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    listen(fd_, 4);
    thread_ = std::thread([this] { serve(); });
  }
  ~SmtpRefuser() {
    stop_ = true;
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    thread_.join();
    SSL_CTX_free(ctx_);
  }
  uint16_t port() const { return port_; }
  int auth_attempts() const { return auth_; }
  int messages_taken() const { return taken_; }
  std::function<void()> at_quit;

 private:
  struct Io {
    int fd;
    SSL* ssl = nullptr;
    std::string buf;
    bool put(const std::string& s) {
      return ssl ? SSL_write(ssl, s.data(), int(s.size())) > 0 : ::send(fd, s.data(), s.size(), MSG_NOSIGNAL) > 0;
    }
    bool line(std::string& out) {
      for (;;) {
        auto nl = buf.find('\n');
        if (nl != std::string::npos) {
          out = buf.substr(0, nl);
          buf.erase(0, nl + 1);
          if (!out.empty() && out.back() == '\r') out.pop_back();
          return true;
        }
        char tmp[2048];
        int n = ssl ? SSL_read(ssl, tmp, sizeof tmp) : int(::recv(fd, tmp, sizeof tmp, 0));
        if (n <= 0) return false;
        buf.append(tmp, size_t(n));
      }
    }
  };

  void serve() {
    while (!stop_) {
      int c = accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      timeval tv{10, 0};
      setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      session(c);
      close(c);
    }
  }

  void session(int c) {
    Io io{c, nullptr, {}};
    io.put("220 refuser ESMTP\r\n");
    std::string l;
    while (io.line(l)) {
      std::string verb = l.substr(0, 4);
      for (auto& ch : verb) ch = char(toupper(static_cast<unsigned char>(ch)));
      if (verb == "EHLO") {
        if (!io.ssl)
          io.put("250-refuser\r\n250 STARTTLS\r\n");
        else
          io.put(offer_auth_ ? "250-refuser\r\n250 AUTH PLAIN LOGIN\r\n" : "250-refuser\r\n250 8BITMIME\r\n");
      } else if (verb == "STAR") {
        io.put("220 go ahead\r\n");
        io.ssl = SSL_new(ctx_);
        SSL_set_fd(io.ssl, c);
        io.buf.clear();
        if (SSL_accept(io.ssl) != 1) break;
      } else if (verb == "AUTH") {
        ++auth_;
        // Read the SASL steps the client sends, then refuse.
        size_t words = 0;
        for (size_t p = 0; p != std::string::npos; p = l.find(' ', p + 1)) ++words;
        bool login = l.find("LOGIN") != std::string::npos;
        int steps = login ? (words > 2 ? 1 : 2) : (words > 2 ? 0 : 1);
        bool gone = false;
        for (int s = 0; s < steps && !gone; ++s) {
          io.put("334 \r\n");
          gone = !io.line(l);
        }
        if (gone) break;
        io.put("535 5.7.8 Authentication failed\r\n");
      } else if (verb == "DATA") {
        io.put("354 go ahead\r\n");
        bool ended = false;
        while (!ended && io.line(l)) ended = l == ".";
        if (!ended) break;
        ++taken_;
        io.put("250 2.0.0 queued\r\n");
      } else if (verb == "QUIT") {
        if (at_quit) at_quit();
        io.put("221 bye\r\n");
        break;
      } else {
        io.put("250 ok\r\n");
      }
    }
    if (io.ssl) {
      SSL_shutdown(io.ssl);
      SSL_free(io.ssl);
    }
  }

  bool offer_auth_ = true;
  SSL_CTX* ctx_ = nullptr;
  int fd_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<int> auth_{0};
  std::atomic<int> taken_{0};
};

}  // namespace imap_test
