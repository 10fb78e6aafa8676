#pragma once
// Minisign public keys and signatures (Ed25519, libsodium): the signature
// over the file (or over its BLAKE2b-512 digest in the prehashed form), the
// key id it names, and the global signature over the trusted comment.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "util/result.h"

namespace update::minisign {

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct Signature {
  bool prehashed = false;  // "ED": the signature covers the BLAKE2b-512 digest
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> sig{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<std::uint8_t, 64> global_sig{};
};

// Both texts are bounded: a key file of at most 1 KiB, a signature file of
// at most 4 KiB.
inline constexpr std::size_t kMaxKeyText = 1024;
inline constexpr std::size_t kMaxSignatureText = 4096;

// The key in its configured form: the two-line public key file, base64-encoded.
Result<PublicKey> parse_public_key(std::string_view base64_file);
// The key file's text itself ("untrusted comment: ...", then the key line).
Result<PublicKey> parse_public_key_file(std::string_view text);
// A signature file's text (four lines).
Result<Signature> parse_signature(std::string_view text);

// Checks the key id, the signature over `data` and the one over the trusted
// comment. The error is a short Lithuanian reason.
Status verify(const PublicKey& key, const Signature& sig, std::string_view data);

// Standard base64 with padding; nothing for anything else.
Result<std::string> base64_decode(std::string_view text);

}  // namespace update::minisign
