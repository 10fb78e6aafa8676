#include "mime/base64.h"

#include <sodium.h>

namespace mime {
namespace {

std::string encode(std::string_view in, int variant) {
  if (in.empty()) return {};
  std::string out(sodium_base64_encoded_len(in.size(), variant), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(in.data()), in.size(), variant);
  out.pop_back();  // the terminating NUL the library writes
  return out;
}

// The library takes bytes above 127 for letters of the alphabet, so the
// text is checked first: the variant's 64 characters, then only padding.
bool in_alphabet(std::string_view text, bool url_safe) {
  const std::string_view body = text.substr(0, text.find('='));
  if (text.find_first_not_of('=', body.size()) != std::string_view::npos) return false;
  for (unsigned char c : body) {
    const bool common = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    const bool own = url_safe ? (c == '-' || c == '_') : (c == '+' || c == '/');
    if (!common && !own) return false;
  }
  return true;
}

// Without an end pointer the library fails unless the whole text is read;
// it also refuses non-zero bits after the last byte and wrong padding.
std::optional<std::string> decode(std::string_view text, int variant) {
  const bool url_safe =
      variant == sodium_base64_VARIANT_URLSAFE || variant == sodium_base64_VARIANT_URLSAFE_NO_PADDING;
  if (!in_alphabet(text, url_safe)) return std::nullopt;
  std::string out(text.size() / 4 * 3 + 3, '\0');
  size_t len = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &len, nullptr, variant) != 0)
    return std::nullopt;
  out.resize(len);
  return out;
}

}  // namespace

std::string b64_encode(std::string_view bytes) { return encode(bytes, sodium_base64_VARIANT_ORIGINAL); }

std::string b64url_encode_nopad(std::string_view bytes) {
  return encode(bytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
}

std::optional<std::string> b64_decode_padded(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  return decode(text, sodium_base64_VARIANT_ORIGINAL);
}

std::optional<std::string> b64url_decode(std::string_view text) {
  const bool padded = !text.empty() && text.back() == '=';
  if (padded && text.size() % 4 != 0) return std::nullopt;
  return decode(text, padded ? sodium_base64_VARIANT_URLSAFE : sodium_base64_VARIANT_URLSAFE_NO_PADDING);
}

}  // namespace mime
