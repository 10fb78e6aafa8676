#pragma once
// A TCP connection to a mail server, optionally upgraded to TLS (OpenSSL,
// TLS 1.2 or newer, chain and host name verified against the default trust
// store, which honours SSL_CERT_FILE / SSL_CERT_DIR).
#include <sys/socket.h>

#include <memory>
#include <string>
#include <vector>

#include "util/result.h"

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

namespace imap {

struct Address {
  sockaddr_storage addr{};
  socklen_t len = 0;
};

// The addresses of (host, port) from the system resolver, in its order.
// The error is the resolver's own text.
Result<std::vector<Address>> resolve(const std::string& host, uint16_t port);

// A TCP connection within `timeout_ms`; the error is the system's text.
Result<int> connect_tcp(const Address& a, int timeout_ms);

class Stream {
 public:
  explicit Stream(int fd);
  ~Stream();
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  // Read and write time-outs of the socket (failures are ignored).
  void set_timeouts(int read_ms, int write_ms);

  // TLS handshake on the connected socket; `host` is used for SNI and for
  // verifying the certificate. The error is the TLS library's description.
  Status start_tls(const std::string& host);
  bool tls() const { return ssl_ != nullptr; }

  // At least one byte, or 0 when the peer closed the connection.
  Result<size_t> read(char* buf, size_t cap);
  Status write(std::string_view data);
  void close();

 private:
  int fd_ = -1;
  SSL_CTX* ctx_ = nullptr;
  SSL* ssl_ = nullptr;
};

}  // namespace imap
