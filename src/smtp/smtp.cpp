/*
 * Sends a finished mail message over SMTP with libcurl, and can test an account's server and login
 * without sending anything. Delivery parses the sender and every recipient first, then turns the
 * account's settings into a transport, and only then connects. Both the send and the test get
 * their curl handle from one helper, so they share the same URL, TLS, timeout and login rules. A
 * debug callback listens to the server's replies during the transfer. A failure is sorted by the
 * server's reply code first and by curl's own code second, giving a kind, a text and a verdict on
 * whether it may pass.
 */
#include "smtp/smtp.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <cctype>

#include "mime/addresses.h"
#include "smtp/smtp_reply.h"
#include "util/text.h"
#include "platform/http.h"
#include "util/fmt.h"

namespace smtp {
namespace {

bool is_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
bool is_8bit(char c) { return static_cast<unsigned char>(c) >= 0x80; }

// Dot-atom of RFC 5321: atext runs joined by single dots (UTF-8 allowed).
bool valid_local(std::string_view s) {
  // The limit of 64 counts bytes, so a UTF-8 letter uses up two or more. Refusing a leading dot
  // here is also what makes the look back at s[i - 1] below valid, since a dot can then only be
  // met at i >= 1.
  if (s.empty() || s.size() > 64 || s.front() == '.' || s.back() == '.') return false;
  static const char* atext = "!#$%&'*+-/=?^_`{|}~";
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '.') {
      if (s[i - 1] == '.') return false;
      continue;
    }
    if (!is_alnum(c) && !is_8bit(c) && !std::strchr(atext, c)) return false;
  }
  return true;
}

bool valid_domain(std::string_view s) {
  if (s.empty() || s.size() > 255) return false;
  if (s.front() == '[') {
    // An address literal: [192.0.2.1] or [IPv6:...].
    if (s.back() != ']' || s.size() < 3) return false;
    for (char c : s.substr(1, s.size() - 2))
      if (!is_alnum(c) && c != '.' && c != ':') return false;
    return true;
  }
  size_t start = 0;
  // The bound is <= so that a trailing dot is caught: for "a." the second round starts at 2, equal
  // to the size, finds an empty label and refuses the name. With < the loop would end there and
  // accept it.
  while (start <= s.size()) {
    size_t dot = s.find('.', start);
    if (dot == std::string_view::npos) dot = s.size();
    std::string_view label = s.substr(start, dot - start);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    for (char c : label)
      if (!is_alnum(c) && !is_8bit(c) && c != '-') return false;
    if (dot == s.size()) break;
    start = dot + 1;
  }
  return true;
}

// Host names as typed by the user: letters, digits, dots, dashes, 8-bit
// (international names), or an IPv6 address. Anything else could change
// what the URL handed to libcurl means.
std::optional<std::string> url_host(const std::string& host) {
  if (host.empty()) return std::nullopt;
  // A colon can only mean IPv6 here. "::1" and "[::1]" both give "[::1]", the form a URL needs so
  // that the port's colon stays distinct. A port typed into the host, as in "mail:587", is refused
  // because 'm' is not a hex digit.
  if (host.find(':') != std::string::npos) {
    std::string_view h = host;
    if (h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
    if (h.empty()) return std::nullopt;
    for (char c : h)
      if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') return std::nullopt;
    return "[" + std::string(h) + "]";
  }
  for (char c : host)
    if (!is_alnum(c) && !is_8bit(c) && c != '.' && c != '-' && c != '_') return std::nullopt;
  return host;
}

// A view into the caller's message and the read position in it. The bytes are not copied, so the
// message must stay in place until the transfer ends.
struct Upload {
  std::string_view data;
  size_t off = 0;
};

// libcurl calls this repeatedly for the next piece. With 100000 bytes and a 65536-byte buffer it
// returns 65536, then 34464, then 0, and the 0 tells libcurl that the data has ended.
size_t read_upload(char* buf, size_t size, size_t n, void* user) {
  auto* u = static_cast<Upload*>(user);
  size_t want = std::min(size * n, u->data.size() - u->off);
  std::memcpy(buf, u->data.data() + u->off, want);
  u->off += want;
  return want;
}

struct CurlDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

void curl_global() {
  // The static's initialiser runs once even when several threads arrive together, so later calls
  // cost only a check.
  static const bool once = [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    return true;
  }();
  (void)once;
}

// A handle set up for the transport, or the reason it cannot be.
Result<std::unique_ptr<CURL, CurlDeleter>> handle_for(const SmtpTransport& t, char* errbuf) {
  curl_global();
  auto host = url_host(t.host);
  if (!host) return err(util::fmt("netinkamas serverio vardas „{}“", t.host));
  std::unique_ptr<CURL, CurlDeleter> h(curl_easy_init());
  if (!h) return err("nepavyko paruošti SMTP kliento");
  std::string url = util::fmt("{}://{}:{}", t.implicit_tls ? "smtps" : "smtp", *host, t.port);
  CURL* c = h.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  // Limits the handle to the two mail schemes, whatever the URL says.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  // Keeps libcurl from using signals for its timeouts, which would not suit a program with several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
  // This is the lowest version accepted; newer ones may still be negotiated.
  curl_easy_setopt(c, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  // The same trust store OpenSSL's defaults would use.
  if (const char* ca = std::getenv("SSL_CERT_FILE"); ca && *ca) curl_easy_setopt(c, CURLOPT_CAINFO, ca);
  if (const char* dir = std::getenv("SSL_CERT_DIR"); dir && *dir) curl_easy_setopt(c, CURLOPT_CAPATH, dir);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, t.timeout_secs);
  // There is no limit on the total time, so a large message may take long on a slow line. The
  // transfer is given up only when it stays below 1 byte per second for timeout_secs.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, t.timeout_secs);
  curl_easy_setopt(c, CURLOPT_USERNAME, t.username.c_str());
  curl_easy_setopt(c, CURLOPT_PASSWORD, t.password.c_str());
  return h;
}

std::string curl_text(CURLcode rc, const char* errbuf) {
  // libcurl does not fill the buffer for every error. The callers zero it first, so an empty one
  // means that only the general text for the code is available.
  if (errbuf && *errbuf) return errbuf;
  return curl_easy_strerror(rc);
}


// Whether the server's last EHLO answer (the one after STARTTLS) offered
// AUTH; libcurl goes on without logging in when it did not.
struct AuthOffer {
  bool offered = false;
};

int watch_auth(CURL*, curl_infotype type, char* data, size_t size, void* user) {
  auto* offer = static_cast<AuthOffer*>(user);
  std::string_view text(data, size);
  // Each EHLO sent clears the earlier answer. If AUTH was offered before STARTTLS but not in the
  // answer to the second EHLO, the result is false.
  if (type == CURLINFO_HEADER_OUT && starts_with_nocase(text, "EHLO")) offer->offered = false;
  if (type == CURLINFO_HEADER_IN && smtp_offers_auth(text)) offer->offered = true;
  return 0;
}

int watch_reply(CURL*, curl_infotype type, char* data, size_t size, void* user) {
  if (type == CURLINFO_HEADER_IN) static_cast<SmtpReplyWatch*>(user)->feed(std::string_view(data, size));
  return 0;
}

// What a server's refusal means, by its reply code.
const char* reply_kind(long reply) {
  switch (reply) {
    case 552: return "laiškas per didelis šiam serveriui: sumažinkite ar išimkite priedus";
    case 550:
    case 551:
    case 553: return "serveris atmetė gavėjo arba siuntėjo adresą";
    case 530:
    case 534:
    case 535: return "serveris nepriėmė prisijungimo vardo ar slaptažodžio";
    case 554: return "serveris atmetė laišką";
    case 421: return "serveris laikinai nepasiekiamas";
    case 452: return "serveris laikinai negali priimti laiško (trūksta vietos)";
    default: return reply >= 500 ? "serveris atmetė laišką" : "serveris laikinai negali priimti laiško";
  }
}

}  // namespace

std::string smtp_failure_text(int curl_code, long reply, std::string_view server_reply, std::string_view client_text) {
  // Three levels of detail: the server's own words when they are known, else its code's meaning
  // with the client's text, else, with no 4xx or 5xx reply, the description of a plain transfer
  // failure.
  if (reply >= 400 && reply < 600 && !server_reply.empty())
    return util::fmt("{} (serveris atsakė: {})", reply_kind(reply), server_reply);
  if (reply >= 400 && reply < 600) return util::fmt("{} ({})", reply_kind(reply), client_text);
  return http::transfer_failure_text(curl_code, client_text);
}

// The reply outranks the curl code: a 451 gives busy whatever curl reports. The three login codes
// must be tested before the general 5xx range, or they would come out as refused.
ErrKind smtp_failure_kind(int curl_code, long reply) {
  if (reply >= 400 && reply < 500) return ErrKind::busy;
  if (reply == 530 || reply == 534 || reply == 535) return ErrKind::auth;
  if (reply >= 500 && reply < 600) return ErrKind::refused;
  switch (static_cast<CURLcode>(curl_code)) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:  // also a transfer slower than the limit
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
      return ErrKind::network;
    case CURLE_SSL_CONNECT_ERROR:  // the TLS handshake broke off
      return ErrKind::tls;
    case CURLE_PEER_FAILED_VERIFICATION:
      return ErrKind::certificate;
    case CURLE_LOGIN_DENIED:
      return ErrKind::auth;
    default:
      return ErrKind::other;
  }
}

// True for failures that a later attempt may get past. A bad certificate, a rejected login and a
// 5xx refusal are not among them.
bool smtp_failure_passes(int curl_code, long reply) {
  const ErrKind kind = smtp_failure_kind(curl_code, reply);
  return kind == ErrKind::busy || kind == ErrKind::network || kind == ErrKind::tls;
}

Result<MailAddress> parse_address(std::string_view text) {
  // Splits at the last '@'. In "a@b@c" the local part becomes "a@b", which valid_local then
  // refuses. A display name or angle brackets are refused too, so list entries go through bare
  // first.
  size_t at = text.rfind('@');
  if (at == std::string_view::npos || at == 0 || at + 1 == text.size()) return err("Missing domain or user");
  std::string_view local = text.substr(0, at), domain = text.substr(at + 1);
  if (!valid_local(local)) return err("Invalid email user");
  if (!valid_domain(domain)) return err("Invalid email domain");
  return MailAddress{std::string(local), std::string(domain)};
}

std::string bare(std::string_view text) {
  // Takes what lies between the first '<' and the last '>', so "Info <a@b>" gives "a@b". Without
  // such a pair the whole text is returned, trimmed.
  size_t open = text.find('<');
  size_t close = text.rfind('>');
  if (open != std::string_view::npos && close != std::string_view::npos && close > open)
    return std::string(util::text::trim_ascii(text.substr(open + 1, close - open - 1)));
  return std::string(util::text::trim_ascii(text));
}

Result<SmtpTransport> smtp_transport(const accounts::Conn& conn) {
  SmtpTransport t;
  t.host = util::text::trim_ascii(conn.smtp_host);
  // Port 465, or 0 for unset, means TLS from the start; another port, such as 587, starts plain
  // and upgrades with STARTTLS.
  t.implicit_tls = conn.smtp_port == 465 || conn.smtp_port == 0;
  t.port = conn.smtp_port == 0 ? 465 : conn.smtp_port;
  t.username = util::text::trim_ascii(conn.username);
  // Unlike the host and the user name, the password is not trimmed, since spaces may belong to it.
  t.password = conn.password;
  if (!url_host(t.host)) return err(util::fmt("SMTP: netinkamas serverio vardas „{}“", t.host));
  return t;
}

Status smtp_submit(const SmtpTransport& t, const MailAddress& from, const std::vector<MailAddress>& to,
                   std::string_view message, bool* passing, const Accepted& accepted) {
  // Cleared first, so that the early returns below also leave a definite value.
  if (passing) *passing = false;
  char errbuf[CURL_ERROR_SIZE] = {0};
  TB_ASSIGN(auto h, handle_for(t, errbuf));
  CURL* c = h.get();
  std::string mail_from = "<" + from.str() + ">";
  curl_easy_setopt(c, CURLOPT_MAIL_FROM, mail_from.c_str());
  std::unique_ptr<curl_slist, ListDeleter> rcpt;
  for (const MailAddress& a : to) {
    std::string r = "<" + a.str() + ">";
    curl_slist* next = curl_slist_append(rcpt.get(), r.c_str());
    if (!next) return err("nepavyko paruošti gavėjų sąrašo");
    // The append returned the head of the list that already contains the old nodes. Ownership is
    // released before the reset, which would otherwise free the very list it is about to hold.
    // When the append fails, rcpt still owns the old list.
    rcpt.release();
    rcpt.reset(next);
  }
  // libcurl keeps only the pointer to this list, not a copy, so the list has to live through the
  // transfer.
  curl_easy_setopt(c, CURLOPT_MAIL_RCPT, rcpt.get());
  Upload up{message, 0};
  curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(c, CURLOPT_READFUNCTION, read_upload);
  curl_easy_setopt(c, CURLOPT_READDATA, &up);
  // Knowing the size lets libcurl announce it with MAIL FROM where the server supports that, so a
  // message that is too large can be refused before its data is sent.
  curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(message.size()));
  SmtpReplyWatch last;
  curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, watch_reply);
  curl_easy_setopt(c, CURLOPT_DEBUGDATA, &last);
  // The debug function is called only in verbose mode. As it replaces the default output, nothing
  // is printed.
  curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);
  CURLcode rc = curl_easy_perform(c);
  if (rc != CURLE_OK) {
    long reply = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &reply);
    if (passing) *passing = smtp_failure_passes(rc, reply);
    // The recorded refusal is quoted only if it begins with the code curl reports, such as "550".
    // Otherwise it may belong to another step, and curl's text is used instead.
    const bool same = last.refusal.rfind(std::to_string(reply), 0) == 0;
    return err(smtp_failure_kind(rc, reply),
               smtp_failure_text(rc, reply, same ? last.refusal : std::string(), curl_text(rc, errbuf)));
  }
  // The transfer ends with the server's 250 to the end of the data; QUIT and
  // the close wait for the handle's cleanup, after this.
  if (accepted) accepted();
  return ok();
}

Status smtp_check(const SmtpTransport& t) {
  char errbuf[CURL_ERROR_SIZE] = {0};
  TB_ASSIGN(auto h, handle_for(t, errbuf));
  // Connect-only still runs the whole SMTP set-up: greeting, EHLO, TLS and
  // AUTH; cleaning the handle up sends QUIT.
  curl_easy_setopt(h.get(), CURLOPT_CONNECT_ONLY, 1L);
  // The server's answers are watched (nothing is printed) to tell whether it
  // asked for a login at all.
  AuthOffer offer;
  curl_easy_setopt(h.get(), CURLOPT_DEBUGFUNCTION, watch_auth);
  curl_easy_setopt(h.get(), CURLOPT_DEBUGDATA, &offer);
  curl_easy_setopt(h.get(), CURLOPT_VERBOSE, 1L);
  CURLcode rc = curl_easy_perform(h.get());
  if (rc != CURLE_OK) {
    long reply = 0;
    curl_easy_getinfo(h.get(), CURLINFO_RESPONSE_CODE, &reply);
    return err(smtp_failure_kind(rc, reply), smtp_failure_text(rc, reply, {}, curl_text(rc, errbuf)));
  }
  // A successful run without an AUTH offer proves nothing about the password, so it is reported as
  // a failure.
  if (!offer.offered) return err("serveris nesiūlo prisijungimo (AUTH), todėl slaptažodžio patikrinti negalima");
  return ok();
}

Status smtp_deliver(const accounts::Conn& conn, std::string_view message, std::string_view to, std::string_view cc,
                    const Accepted& accepted) {
  auto from = parse_address(util::text::trim_ascii(conn.email));
  if (!from.ok()) return err(util::fmt("Neteisingas siuntėjas: {}", from.error()));
  std::vector<MailAddress> rcpt;
  // To and Cc become one envelope list. One address that does not parse stops the delivery before
  // any connection, so nobody receives the message in part.
  for (std::string_view list : {to, cc}) {
    for (const std::string& entry : mime::split_addresses(list)) {
      std::string b = bare(entry);
      auto a = parse_address(b);
      if (!a.ok()) return err(util::fmt("Neteisingas adresas „{}“: {}", b, a.error()));
      rcpt.push_back(std::move(a).value());
    }
  }
  if (rcpt.empty()) return err("Nenurodytas gavėjas");
  TB_ASSIGN(SmtpTransport t, smtp_transport(conn));
  bool passing = false;
  if (auto s = smtp_submit(t, *from, rcpt, message, &passing, accepted); !s.ok())
    return err_as(s, util::fmt("{}{}", passing ? kSmtpPassingPrefix : "SMTP klaida: ", s.error()));
  return ok();
}

Status smtp_test(const accounts::Conn& conn) {
  TB_ASSIGN(SmtpTransport t, smtp_transport(conn));
  if (auto s = smtp_check(t); !s.ok()) return err_as(s, util::fmt("SMTP: {}", s.error()));
  return ok();
}

}  // namespace smtp
