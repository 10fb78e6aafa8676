#pragma once
// SMTP submission over libcurl: implicit TLS on 465 (or 0), STARTTLS
// required on every other port, the certificate verified against the host
// name, 60 s without progress ends the connection.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "accounts/conn.h"
#include "util/result.h"

namespace smtp {

// A plain envelope address: local part "@" domain, nothing else.
struct MailAddress {
  std::string local;
  std::string domain;
  std::string str() const { return local + "@" + domain; }
};

// Checks a plain address (no display name, no brackets, no blanks or line
// breaks). The error is the reason: "Missing domain or user",
// "Invalid email user" or "Invalid email domain".
Result<MailAddress> parse_address(std::string_view text);

// The address inside the last <...> of `text` when there is one, else the
// whole text; trimmed.
std::string bare(std::string_view text);

struct SmtpTransport {
  std::string host;
  uint16_t port = 465;
  bool implicit_tls = true;  // false: STARTTLS, required
  std::string username;
  std::string password;
  long timeout_secs = 60;
};

// The transport of the mailbox's SMTP settings; "SMTP: {}" when they cannot
// make one. Nothing is connected yet.
Result<SmtpTransport> smtp_transport(const accounts::Conn& conn);

// The kind of a failed SMTP transfer: by the server's reply class when there
// is one (4xx busy; 530, 534 and 535 auth; any other 5xx refused), else by
// libcurl's result code (name resolution, connecting, time-outs and a broken
// connection network, the TLS handshake tls, an untrusted certificate
// certificate, a refused login auth). The transfer's errors carry it.
ErrKind smtp_failure_kind(int curl_code, long reply);

// Whether a failed SMTP transfer may succeed later: of the kinds busy,
// network and tls.
bool smtp_failure_passes(int curl_code, long reply);

// A failed transfer in the user's words, by the server's reply code when
// there is one (its own reply, when read, kept after it as the reason),
// else by libcurl's result code with the client's text as the detail: e.g.
// "laiškas per didelis šiam serveriui: … (serveris atsakė: 552 5.3.4
// Message size exceeds fixed limit)".
std::string smtp_failure_text(int curl_code, long reply, std::string_view server_reply, std::string_view client_text);

// How `smtp_deliver` begins the error of a failure that may pass: what a
// scheduled send tries again.
inline constexpr const char* kSmtpPassingPrefix = "SMTP klaida (laikina): ";

// Told the moment the server has answered 250 to the end of the message,
// before the session's QUIT: from then on the message is the server's.
using Accepted = std::function<void()>;

// Hands the message bytes, unchanged, to the server with this envelope.
// The error is the client's text (callers add their context); with
// `passing`, whether the failure may pass (`smtp_failure_passes`).
Status smtp_submit(const SmtpTransport& t, const MailAddress& from, const std::vector<MailAddress>& to,
                   std::string_view message, bool* passing = nullptr, const Accepted& accepted = {});

// Connects, greets (EHLO), secures (TLS) and authenticates, then quits; a
// server that offers no AUTH after TLS fails the check, since the password
// was never tried. The error is the client's text.
Status smtp_check(const SmtpTransport& t);

// The SMTP half of sending from an IMAP mailbox, on the calling (blocking)
// thread: the envelope of the mailbox address and the To and Cc entries,
// then the message handed over unchanged. Errors: "Neteisingas siuntėjas:
// {}", "Neteisingas adresas „{}“: {}", "Nenurodytas gavėjas", "SMTP: {}",
// "SMTP klaida: {}", or, for a failure that may pass, "SMTP klaida
// (laikina): {}". The Sent copy is the caller's.
Status smtp_deliver(const accounts::Conn& conn, std::string_view message, std::string_view to, std::string_view cc,
                    const Accepted& accepted = {});

// The connection test of a mailbox's SMTP settings: "SMTP: {}" on failure.
Status smtp_test(const accounts::Conn& conn);

}  // namespace smtp
