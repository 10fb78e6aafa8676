#include "sync/retry.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "smtp/smtp.h"
#include "util/text.h"

namespace mailsync {
namespace {

// Texts of the IMAP client and the system that mean the server could not be
// reached or the connection broke.
constexpr std::string_view kConnectionTexts[] = {
    // name resolution
    "resolve", "name or service not known", "temporary failure in name resolution",
    "no address associated", "nodename nor servname",
    // connecting and broken connections
    "couldn't connect", "could not connect", "failed to connect", "connection refused",
    "connection reset", "connection aborted", "connection closed", "network is unreachable",
    "network is down", "no route to host", "host is unreachable", "broken pipe",
    "failure when receiving data", "failed sending data", "server returned nothing",
    "ryšys nutrūkęs", "ryšys uždarytas",
    // time-outs
    "timeout", "timed out", "baigėsi skaitymo laikas", "baigėsi rašymo laikas",
    // TLS
    "ssl", "tls",
};

}  // namespace

bool is_passing_failure(const std::string& error) {
  // SMTP failures are told apart where they happen, by libcurl's result and
  // the server's reply code, never by the words of a server's answer.
  if (error.starts_with(smtp::kSmtpPassingPrefix)) return true;
  if (error.find("Tinklo") != std::string::npos || error.find("Neprisijungta") != std::string::npos) return true;
  if (error.starts_with("TLS klaida: ")) return true;
  if (!error.starts_with("IMAP klaida: ")) return false;
  std::string text = util::text::ascii_lower(error.substr(error.find(':') + 1));
  for (auto t : kConnectionTexts)
    if (text.find(t) != std::string::npos) return true;
  return false;
}

}  // namespace mailsync
