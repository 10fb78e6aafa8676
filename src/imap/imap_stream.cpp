/*
 * Reaches a mail server and carries bytes to and from it, in plain text or over TLS. The path is
 * resolve(), then connect_tcp() on one of the addresses, then a Stream built on the resulting
 * socket, which it owns and closes. start_tls() may upgrade that Stream once connected, and from
 * then on read() and write() go through OpenSSL because ssl_ is set. The helpers at the top turn
 * system, resolver and OpenSSL failures into text for the user.
 */
#include "imap/imap_stream.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "util/fmt.h"

namespace imap {
namespace {

// The system's text in the user's words for the failures of reaching a
// server, the system's own text kept after it.
std::string sys_error(int e) {
  const char* said = nullptr;
  switch (e) {
    case ECONNREFUSED: said = "serveris nepriima ryšių šiuo prievadu"; break;
    case ETIMEDOUT: said = "serveris per ilgai neatsakė"; break;
    case ENETUNREACH:
    case ENETDOWN:
    case EHOSTUNREACH: said = "serveris nepasiekiamas: patikrinkite interneto ryšį"; break;
    case ECONNRESET:
    case ECONNABORTED:
    case EPIPE: said = "serveris nutraukė ryšį"; break;
    default: return std::string(strerror(e));
  }
  return util::fmt("{} ({})", said, strerror(e));
}

std::string name_error(int rc) {
  const char* said = nullptr;
  switch (rc) {
    case EAI_AGAIN:
    case EAI_FAIL: said = "serverio vardo dabar nepavyko išsiaiškinti: patikrinkite interneto ryšį"; break;
    case EAI_NONAME:
#ifdef EAI_NODATA
    case EAI_NODATA:
#endif
      said = "tokio serverio vardo nėra: patikrinkite adresą"; break;
    default: return gai_strerror(rc);
  }
  return util::fmt("{} ({})", said, gai_strerror(rc));
}

// OpenSSL's and the certificate check's texts in the user's words, the
// library's own text kept after it.
std::string verify_error(long vr) {
  const char* said = "serverio sertifikatas nepatikimas";
  switch (vr) {
    case X509_V_ERR_CERT_HAS_EXPIRED: said = "serverio sertifikato galiojimas baigėsi"; break;
    case X509_V_ERR_CERT_NOT_YET_VALID: said = "serverio sertifikatas dar negalioja (patikrinkite laikrodį)"; break;
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH: said = "serverio sertifikatas išduotas kitam vardui"; break;
    default: break;
  }
  return util::fmt("{} ({})", said, X509_verify_cert_error_string(vr));
}

// Takes a code already removed from OpenSSL's error queue. ERR_error_string_n cuts the text to the
// buffer and terminates it.
std::string ssl_library_error(unsigned long e) {
  char buf[256];
  ERR_error_string_n(e, buf, sizeof buf);
  const char* said = "saugaus ryšio (TLS) klaida";
  switch (ERR_GET_REASON(e)) {
#ifdef SSL_R_UNEXPECTED_EOF_WHILE_READING
    case SSL_R_UNEXPECTED_EOF_WHILE_READING: said = "serveris netikėtai nutraukė saugų ryšį"; break;
#endif
    case SSL_R_WRONG_VERSION_NUMBER: said = "serveris šiuo prievadu nekalba saugiu ryšiu (TLS)"; break;
    case SSL_R_CERTIFICATE_VERIFY_FAILED: said = "serverio sertifikatas nepatikimas"; break;
    case SSL_R_UNSUPPORTED_PROTOCOL:
    case SSL_R_TLSV1_ALERT_PROTOCOL_VERSION: said = "serveris nepalaiko saugaus ryšio TLS 1.2 ar naujesnio"; break;
    default: break;
  }
  return util::fmt("{} ({})", said, buf);
}

// OpenSSL writes to the socket with write(2): a peer that has gone away
// would raise SIGPIPE. Block it on this thread for the call and swallow a
// pending one, leaving the process-wide disposition alone.
class NoSigpipe {
 public:
  // Notes whether SIGPIPE was already pending before blocking it, so the destructor can tell a
  // signal raised during the guarded call from an earlier one, which is not its to remove.
  NoSigpipe() {
    sigemptyset(&set_);
    sigaddset(&set_, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    was_pending_ = sigismember(&pending, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &set_, &old_);
  }
  ~NoSigpipe() {
    if (!was_pending_) {
      sigset_t pending;
      sigpending(&pending);
      if (sigismember(&pending, SIGPIPE)) {
        timespec zero{0, 0};
        // The zero time-out takes the signal without waiting. This has to come before the old mask
        // is restored, or unblocking would deliver it.
        sigtimedwait(&set_, nullptr, &zero);
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }

 private:
  sigset_t set_, old_;
  bool was_pending_ = false;
};

// Goes from the most specific cause to the least: certificate verification, the error queue, the
// state of the connection, and last the caller's own text in `what`. Callers set errno to 0 before
// the OpenSSL call, so a nonzero value here comes from that call.
std::string tls_error(SSL* ssl, int ret, const char* what) {
  if (ssl) {
    long vr = SSL_get_verify_result(ssl);
    if (vr != X509_V_OK) return verify_error(vr);
  }
  unsigned long e = ERR_get_error();
  if (e) {
    // Only the first queued error is reported; the rest are dropped so that they are not taken for
    // the cause of a later failure.
    ERR_clear_error();
    return ssl_library_error(e);
  }
  if (ssl && ret <= 0) {
    int se = SSL_get_error(ssl, ret);
    if (se == SSL_ERROR_SYSCALL) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) return "baigėsi laukimo laikas";
      if (errno) return sys_error(errno);
      return "serveris nutraukė ryšį";
    }
    if (se == SSL_ERROR_ZERO_RETURN) return "serveris nutraukė ryšį";
    // The socket is in blocking mode, so wanting to retry means that its read or write time-out
    // ran out.
    if (se == SSL_ERROR_WANT_READ || se == SSL_ERROR_WANT_WRITE) return "baigėsi laukimo laikas";
  }
  return what;
}

// Decides in start_tls() whether the certificate is matched against an address or a name.
bool is_ip_literal(const std::string& host) {
  in6_addr a6;
  in_addr a4;
  return inet_pton(AF_INET, host.c_str(), &a4) == 1 || inet_pton(AF_INET6, host.c_str(), &a6) == 1;
}

}  // namespace

Result<std::vector<Address>> resolve(const std::string& host, uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Without a socket type the resolver may list the same address once per type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  std::string service = std::to_string(port);
  int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &res);
  // EAI_SYSTEM means the real cause is in errno, not in the return code.
  if (rc != 0) return err(ErrKind::network, rc == EAI_SYSTEM ? sys_error(errno) : name_error(rc));
  std::vector<Address> out;
  for (addrinfo* p = res; p; p = p->ai_next) {
    // Keeps the copy below within the fixed-size storage.
    if (p->ai_addrlen > sizeof(sockaddr_storage)) continue;
    Address a;
    memcpy(&a.addr, p->ai_addr, p->ai_addrlen);
    a.len = p->ai_addrlen;
    out.push_back(a);
  }
  freeaddrinfo(res);
  return out;
}

// Connects in non-blocking mode so that poll() can limit the wait, then puts the socket back to
// blocking. On success the caller owns the descriptor; on failure it has been closed here.
Result<int> connect_tcp(const Address& a, int timeout_ms) {
  int fd = socket(a.addr.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return err(ErrKind::network, sys_error(errno));
  int rc = connect(fd, reinterpret_cast<const sockaddr*>(&a.addr), a.len);
  if (rc != 0 && errno != EINPROGRESS) {
    // Saved because close() may overwrite errno.
    int e = errno;
    ::close(fd);
    return err(ErrKind::network, sys_error(e));
  }
  if (rc != 0) {
    pollfd p{fd, POLLOUT, 0};
    int pr;
    do pr = poll(&p, 1, timeout_ms);
    while (pr < 0 && errno == EINTR);
    if (pr == 0) {
      ::close(fd);
      return err(ErrKind::network, sys_error(ETIMEDOUT));
    }
    // Being writable only means that the attempt has finished; SO_ERROR tells whether it
    // succeeded.
    int soerr = 0;
    socklen_t sl = sizeof soerr;
    if (pr < 0) soerr = errno;
    else if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &soerr, &sl) != 0) soerr = errno;
    if (soerr != 0) {
      ::close(fd);
      return err(ErrKind::network, sys_error(soerr));
    }
  }
  int flags = fcntl(fd, F_GETFL);
  // Stream relies on blocking calls that its socket time-outs cut short.
  fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  int one = 1;
  // Sends small writes at once instead of holding them back to be merged, which suits short
  // commands that wait for a reply.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

Stream::Stream(int fd) : fd_(fd) {}

Stream::~Stream() { close(); }

// Can be called repeatedly, and the destructor calls it again: what is released is reset. Freeing
// the SSL object does not close a descriptor given through SSL_set_fd, so the socket is closed
// separately. Afterwards read() and write() return an error because fd_ is -1.
void Stream::close() {
  if (ssl_) {
    SSL_free(ssl_);
    ssl_ = nullptr;
  }
  if (ctx_) {
    SSL_CTX_free(ctx_);
    ctx_ = nullptr;
  }
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

// Splits milliseconds into seconds and microseconds: 1500 becomes 1 s and 500000 µs. Zero means no
// time-out.
void Stream::set_timeouts(int read_ms, int write_ms) {
  timeval r{read_ms / 1000, (read_ms % 1000) * 1000};
  timeval w{write_ms / 1000, (write_ms % 1000) * 1000};
  setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &r, sizeof r);
  setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &w, sizeof w);
}

Status Stream::start_tls(const std::string& host) {
  if (ssl_) return err("TLS jau įjungtas");
  // tls_error() reads this queue, so leftovers from earlier calls would be reported as the cause
  // here.
  ERR_clear_error();
  ctx_ = SSL_CTX_new(TLS_client_method());
  if (!ctx_) return err(ErrKind::tls, tls_error(nullptr, 0, "nepavyko paruošti TLS"));
  SSL_CTX_set_min_proto_version(ctx_, TLS1_2_VERSION);
  SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER, nullptr);
  if (SSL_CTX_set_default_verify_paths(ctx_) != 1)
    return err(ErrKind::tls, tls_error(nullptr, 0, "nepavyko įkelti sertifikatų"));
  ssl_ = SSL_new(ctx_);
  if (!ssl_) return err(ErrKind::tls, tls_error(nullptr, 0, "nepavyko paruošti TLS"));
  // The expected identity is set before the handshake, since SSL_connect checks the certificate
  // against it and fails on a mismatch. An address is matched against the certificate's IP entries
  // and is not sent as SNI, which carries host names only.
  if (is_ip_literal(host)) {
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl_);
    if (X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) != 1)
      return err(ErrKind::tls, "netinkamas serverio adresas");
  } else {
    SSL_set_tlsext_host_name(ssl_, host.c_str());
    // A wildcard then has to stand for a whole label: "*.example.org" can match, "w*.example.org"
    // cannot.
    SSL_set_hostflags(ssl_, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    if (SSL_set1_host(ssl_, host.c_str()) != 1) return err(ErrKind::tls, "netinkamas serverio vardas");
  }
  SSL_set_fd(ssl_, fd_);
  NoSigpipe guard;
  errno = 0;
  int rc = SSL_connect(ssl_);
  if (rc != 1) {
    // The text is built first because it needs the SSL object. Freeing that object then makes
    // tls() report false after a failed handshake.
    std::string e = tls_error(ssl_, rc, "TLS rankų paspaudimas nepavyko");
    SSL_free(ssl_);
    ssl_ = nullptr;
    return err(ErrKind::tls, e);
  }
  return ok();
}

Result<size_t> Stream::read(char* buf, size_t cap) {
  if (fd_ < 0) return err(ErrKind::network, "ryšys uždarytas");
  if (ssl_) {
    size_t n = 0;
    errno = 0;
    int rc = SSL_read_ex(ssl_, buf, cap, &n);
    if (rc == 1) return n;
    int se = SSL_get_error(ssl_, rc);
    // The peer ended TLS properly with a close notice, which counts as the end of the stream.
    if (se == SSL_ERROR_ZERO_RETURN) return size_t(0);
    // The connection ended without a TLS close notice and no error was recorded anywhere; this is
    // reported as a close too. It depends on errno having been zeroed before the read.
    if (se == SSL_ERROR_SYSCALL && errno == 0 && ERR_peek_error() == 0) return size_t(0);
    return err(ErrKind::network, tls_error(ssl_, rc, "skaitymo klaida"));
  }
  for (;;) {
    ssize_t n = ::recv(fd_, buf, cap, 0);
    if (n >= 0) return size_t(n);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return err(ErrKind::network, "baigėsi skaitymo laikas");
    return err(ErrKind::network, sys_error(errno));
  }
}

// Returns ok only once all of `data` has been handed over, looping over partial writes. After an
// error part of it may already have gone out, so sending the same data again could duplicate it.
// Empty data succeeds without a system call on the socket.
Status Stream::write(std::string_view data) {
  if (fd_ < 0) return err(ErrKind::network, "ryšys uždarytas");
  if (ssl_) {
    NoSigpipe guard;
    while (!data.empty()) {
      size_t n = 0;
      errno = 0;
      int rc = SSL_write_ex(ssl_, data.data(), data.size(), &n);
      if (rc != 1) {
        int se = SSL_get_error(ssl_, rc);
        if (se == SSL_ERROR_SYSCALL && (errno == EAGAIN || errno == EWOULDBLOCK))
          return err(ErrKind::network, "baigėsi rašymo laikas");
        return err(ErrKind::network, tls_error(ssl_, rc, "rašymo klaida"));
      }
      data.remove_prefix(n);
    }
    return ok();
  }
  while (!data.empty()) {
    // MSG_NOSIGNAL turns a vanished peer into EPIPE, so the plain path needs no NoSigpipe.
    ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return err(ErrKind::network, "baigėsi rašymo laikas");
      return err(ErrKind::network, sys_error(errno));
    }
    data.remove_prefix(size_t(n));
  }
  return ok();
}

}  // namespace imap
