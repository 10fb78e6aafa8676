/*
 * Opens logged-in IMAP sessions and words the errors of failed commands. Connecting goes through
 * name lookup, TCP, TLS, greeting and LOGIN, and the first step that fails ends it with its own
 * message. The error helpers separate a server's refusal, shown with a sentence about what failed,
 * from other failures, which keep the general IMAP wording.
 */
#include "imap_acc/session.h"

#include "imap_acc/roles.h"

#include <unistd.h>

#include <memory>

#include "util/text.h"

namespace imap_acc {
Result<Session> connect(const accounts::Conn& conn) {
  const std::string host(util::text::trim_ascii(conn.imap_host));
  const uint16_t port = conn.imap_port == 0 ? 993 : conn.imap_port;

  auto addrs = imap::resolve(host, port);
  if (!addrs.ok()) return ::err_as(addrs, util::fmt("Nerastas serveris {}: {}", host, addrs.error()));
  // A lookup can succeed with no addresses; front() below needs at least one.
  if (addrs->empty()) return ::err(util::fmt("Nerastas serveris {}", host));

  // The first address only: no fallback to the others.
  auto fd = imap::connect_tcp(addrs->front(), kConnectTimeoutMs);
  if (!fd.ok()) return ::err_as(fd, util::fmt("Nepavyko prisijungti prie {}:{}: {}", host, port, fd.error()));
  auto stream = std::make_unique<imap::Stream>(*fd);
  // Set before the first read, so the TLS handshake and the greeting are already under these
  // limits.
  stream->set_timeouts(kReadTimeoutMs, kWriteTimeoutMs);

  std::unique_ptr<Session> session;
  // On port 143 the greeting arrives in clear text and STARTTLS follows it; on other ports TLS
  // comes before the greeting. Either way a TLS failure returns before LOGIN, so the password is
  // not sent unencrypted.
  if (port == 143) {
    session = std::make_unique<Session>(std::move(stream));
    if (auto g = session->read_greeting(); !g.ok()) return err(g);
    if (auto t = session->starttls(host); !t.ok()) return ::err(ErrKind::tls, util::fmt("TLS klaida: {}", t.error()));
  } else {
    if (auto t = stream->start_tls(host); !t.ok()) return ::err(ErrKind::tls, util::fmt("TLS klaida: {}", t.error()));
    session = std::make_unique<Session>(std::move(stream));
    if (auto g = session->read_greeting(); !g.ok()) return err(g);
  }

  // The user name is trimmed, but the password goes as given, since spaces may belong to it.
  if (auto l = session->login(util::text::trim_ascii(conn.username), conn.password); !l.ok()) {
    // A refused LOGIN is a refused sign-in; a connection that broke meanwhile stays what it was.
    ErrKind kind = l.kind() == ErrKind::refused ? ErrKind::auth : l.kind();
    return ::err(kind, util::fmt("Neteisingas vartotojas arba slaptažodis ({})", l.error()));
  }
  return std::move(*session);
}

void logout(Session& session) { (void)session.logout(); }

// The trailing space matters: "NO Invalid mailbox name." is a refusal, a text starting with "NOOP"
// is not.
bool is_refusal(std::string_view error) { return error.starts_with("NO ") || error.starts_with("BAD "); }

Err err_opening(std::string_view role, std::string_view error, ErrKind kind) {
  return err_refused(util::fmt("Nepavyko atidaryti aplanko „{}“ serveryje", role_title(role)), error, kind);
}

// The sentence in what is used only for a refusal, whose kind becomes refused whatever was passed
// in; otherwise the passed kind stays.
Err err_refused(std::string_view what, std::string_view error, ErrKind kind) {
  if (!is_refusal(error)) return err_text(error, kind);
  return ::err(ErrKind::refused, util::fmt("{} ({})", what, error));
}

}  // namespace imap_acc
