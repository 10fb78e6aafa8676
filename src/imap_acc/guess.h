/*
 * Declares the proposed settings, the provider table behind them and the functions that fill and
 * serialize them.
 */
#pragma once
// Server settings proposed from an e-mail address alone.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace imap_acc {

struct Guess {
  std::string imap_host;
  std::uint16_t imap_port = 993;
  std::string smtp_host;
  std::uint16_t smtp_port = 465;
  bool known = false;
  bool operator==(const Guess&) const = default;
};

struct KnownProvider {
  // guess() lowers only the address before comparing, so an entry with a capital would never
  // match.
  std::vector<const char*> domains;  // lower case
  const char* imap_host;
  const char* smtp_host;
  std::uint16_t smtp_port;
};
extern const std::vector<KnownProvider> KNOWN_PROVIDERS;

Guess guess(std::string_view email);
nlohmann::ordered_json to_json(const Guess& g);

}  // namespace imap_acc
