#include "sync/retry.h"

#include <algorithm>
#include <cctype>
#include <regex>
#include <string_view>

namespace mailsync {
namespace {

std::string lower_ascii(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

bool starts_with(const std::string& s, std::string_view p) { return s.rfind(p, 0) == 0; }

// Texts of the IMAP client, the SMTP client (libcurl) and the system that
// mean the server could not be reached or the connection broke.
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

// A temporary SMTP reply: a 4xx reply code or a 4.x.x enhanced status code.
bool smtp_temporary(const std::string& text) {
  static const std::regex code(R"((^|[^0-9.])4[0-9][0-9]([^0-9.]|$))");
  static const std::regex enhanced(R"((^|[^0-9.])4\.[0-9]{1,3}\.[0-9]{1,3}([^0-9.]|$))");
  static const std::regex port(R"(port\s+4[0-9][0-9])");
  std::string without_ports = std::regex_replace(text, port, "port");
  return std::regex_search(without_ports, code) || std::regex_search(without_ports, enhanced);
}

}  // namespace

bool is_passing_failure(const std::string& error) {
  if (error.find("Tinklo") != std::string::npos || error.find("Neprisijungta") != std::string::npos) return true;
  bool smtp = starts_with(error, "SMTP klaida: ") || starts_with(error, "SMTP: ");
  bool imap = starts_with(error, "IMAP klaida: ");
  bool tls = starts_with(error, "TLS klaida: ");
  if (tls) return true;
  if (!smtp && !imap) return false;
  std::string text = lower_ascii(error.substr(error.find(':') + 1));
  for (auto t : kConnectionTexts)
    if (text.find(t) != std::string::npos) return true;
  return smtp && smtp_temporary(text);
}

}  // namespace mailsync
