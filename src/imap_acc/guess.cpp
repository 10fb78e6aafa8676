/*
 * Proposes IMAP and SMTP settings for an e-mail address with no network lookup. The lowercased
 * domain is searched in a fixed table, and one not listed there gets "mail." plus the domain for
 * both hosts. The result records which of the two happened and can be turned into JSON.
 */
#include "imap_acc/guess.h"

#include <cctype>

#include "util/text.h"

namespace imap_acc {

const std::vector<KnownProvider> KNOWN_PROVIDERS = {
    {{"gmail.com", "googlemail.com"}, "imap.gmail.com", "smtp.gmail.com", 465},
    {{"outlook.com", "hotmail.com", "live.com", "msn.com"}, "outlook.office365.com", "smtp.office365.com", 587},
    {{"yahoo.com"}, "imap.mail.yahoo.com", "smtp.mail.yahoo.com", 465},
    {{"icloud.com", "me.com", "mac.com"}, "imap.mail.me.com", "smtp.mail.me.com", 587},
    {{"gmx.com", "gmx.net"}, "imap.gmx.com", "mail.gmx.com", 465},
    {{"zoho.com", "zohomail.com"}, "imap.zoho.com", "smtp.zoho.com", 587},
    {{"yandex.com", "yandex.ru"}, "imap.yandex.com", "smtp.yandex.com", 465},
    {{"mail.ru", "inbox.ru"}, "imap.mail.ru", "smtp.mail.ru", 465},
    {{"fastmail.com", "fastmail.fm", "messagingengine.com"}, "imap.fastmail.com", "smtp.fastmail.com", 465},
};

Guess guess(std::string_view email) {
  // The last '@' splits the address; text without one is taken whole as the domain, so "gmail.com"
  // alone finds its row.
  auto at = email.rfind('@');
  std::string domain(util::text::trim_ascii(at == std::string_view::npos ? email : email.substr(at + 1)));
  for (auto& c : domain) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const auto& row : KNOWN_PROVIDERS)
    for (const char* d : row.domains)
      if (domain == d) return Guess{row.imap_host, 993, row.smtp_host, row.smtp_port, true};
  return Guess{"mail." + domain, 993, "mail." + domain, 465, false};
}

nlohmann::ordered_json to_json(const Guess& g) {
  nlohmann::ordered_json j;
  j["imap_host"] = g.imap_host;
  j["imap_port"] = g.imap_port;
  j["smtp_host"] = g.smtp_host;
  j["smtp_port"] = g.smtp_port;
  j["known"] = g.known;
  return j;
}

}  // namespace imap_acc
