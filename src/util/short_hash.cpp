/*
 * Hashes the text with OpenSSL's SHA-256 and writes the leading bytes as hex, high half first:
 * 0x0a gives "0a".
 */
#include "util/short_hash.h"

#include <openssl/evp.h>

namespace util {

std::string short_hash(std::string_view text) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(text.data(), text.size(), md, &len, EVP_sha256(), nullptr);
  static const char* hex = "0123456789abcdef";
  std::string out;
  out.reserve(16);
  for (int i = 0; i < 8; ++i) {
    out.push_back(hex[md[i] >> 4]);
    out.push_back(hex[md[i] & 0xF]);
  }
  return out;
}

}  // namespace util
