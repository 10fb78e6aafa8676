/*
 * Decodes minisign key and signature files into fixed-size arrays and checks data against them
 * with libsodium. Parsing settles the form: line count, prefixes, algorithm tag and exact byte
 * lengths. Verification then compares the key ids and checks two signatures, one over the data and
 * one that ties the trusted comment to the first.
 */
#include "update/minisign.h"

#include <sodium.h>

#include <cstring>

#include "update/check.h"

namespace update::minisign {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

bool sodium_ready() {
  // Initialised once, even with several threads calling. sodium_init returns 1 when the library
  // was already set up, so only a negative value is a failure.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

}  // namespace

Result<std::string> base64_decode(std::string_view text) {
  if (!sodium_ready()) return err("nepavyko paruošti kriptografijos");
  // Each 4 characters give at most 3 bytes, and the extra 3 cover an incomplete group: 8
  // characters reserve 9 bytes, 6 at most.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  size_t len = 0;
  const char* end = nullptr;
  // Given an end pointer, the decoder stops at the first foreign character and still reports
  // success. Comparing the pointer with the end of the text is what rejects trailing characters, a
  // newline included.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                        nullptr, &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return err("netinkamas base64 tekstas");
  out.resize(len);
  return out;
}

Result<PublicKey> parse_public_key_file(std::string_view text) {
  if (text.size() > kMaxKeyText) return err("viešasis raktas per ilgas");
  auto lines = split_lines(text);
  if (lines.size() != 2 || lines[0].substr(0, kUntrusted.size()) != kUntrusted)
    return err("netinkamas viešojo rakto failas");
  TB_ASSIGN(std::string raw, base64_decode(lines[1]));
  // 42 bytes: the tag at 0, the key id at 2 and the key at 10. The exact length makes the copies
  // below stay within the buffer.
  if (raw.size() != 2 + 8 + 32 || raw.compare(0, 2, "Ed") != 0) return err("netinkamas viešasis raktas");
  PublicKey k;
  std::memcpy(k.key_id.data(), raw.data() + 2, 8);
  std::memcpy(k.key.data(), raw.data() + 10, 32);
  return k;
}

Result<PublicKey> parse_public_key(std::string_view base64_file) {
  if (base64_file.empty()) return err("nenustatytas atnaujinimų viešasis raktas");
  // A key file of 1024 bytes becomes 1368 characters, so twice the limit leaves room; the decoded
  // text is measured again in parse_public_key_file.
  if (base64_file.size() > kMaxKeyText * 2) return err("viešasis raktas per ilgas");
  TB_ASSIGN(std::string text, base64_decode(base64_file));
  return parse_public_key_file(text);
}

Result<Signature> parse_signature(std::string_view text) {
  if (text.size() > kMaxSignatureText) return err("parašas per ilgas");
  auto lines = split_lines(text);
  if (lines.size() != 4 || lines[0].substr(0, kUntrusted.size()) != kUntrusted ||
      lines[2].substr(0, kTrusted.size()) != kTrusted)
    return err("netinkamas parašo failas");
  TB_ASSIGN(std::string raw, base64_decode(lines[1]));
  // 74 bytes: the tag at 0, the key id at 2 and the signature at 10.
  if (raw.size() != 2 + 8 + 64) return err("netinkamas parašas");
  Signature s;
  // The tags differ only in the case of the second letter, so the comparison must stay
  // case-sensitive.
  if (raw.compare(0, 2, "Ed") == 0) {
    s.prehashed = false;
  } else if (raw.compare(0, 2, "ED") == 0) {
    s.prehashed = true;
  } else {
    return err("nežinomas parašo algoritmas");
  }
  std::memcpy(s.key_id.data(), raw.data() + 2, 8);
  std::memcpy(s.sig.data(), raw.data() + 10, 64);
  s.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  TB_ASSIGN(std::string global, base64_decode(lines[3]));
  if (global.size() != 64) return err("netinkamas patikimo komentaro parašas");
  std::memcpy(s.global_sig.data(), global.data(), 64);
  return s;
}

Status verify(const PublicKey& key, const Signature& sig, std::string_view data) {
  if (!sodium_ready()) return err("nepavyko paruošti kriptografijos");
  // A foreign key is reported as such here, rather than as a wrong signature further down.
  if (sig.key_id != key.key_id) return err("paketas pasirašytas kitu raktu");
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  unsigned long long len = data.size();
  std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
  if (sig.prehashed) {
    // The digest length is part of the BLAKE2b computation, so it must be the full 64 bytes for
    // the signature to match.
    crypto_generichash(digest.data(), digest.size(), bytes, len, nullptr, 0);
    bytes = digest.data();
    len = digest.size();
  }
  if (crypto_sign_verify_detached(sig.sig.data(), bytes, len, key.key.data()) != 0)
    return err("paketo parašas neteisingas");
  // The global signature covers the 64 signature bytes followed by the comment without its prefix:
  // "version:0.2.0" gives 64 + 13 = 77 bytes. A comment taken from another signature therefore
  // fails.
  std::string signed_comment(reinterpret_cast<const char*>(sig.sig.data()), sig.sig.size());
  signed_comment += sig.trusted_comment;
  if (crypto_sign_verify_detached(sig.global_sig.data(), reinterpret_cast<const unsigned char*>(signed_comment.data()),
                                  signed_comment.size(), key.key.data()) != 0)
    return err("patikimo komentaro parašas neteisingas");
  return ok();
}

}  // namespace update::minisign
