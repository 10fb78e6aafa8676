/*
 * Encodes and decodes base64 in the standard and the URL alphabet through shared helpers. Decoding
 * first strips and checks the padding, then turns symbols into bytes, and any malformed input
 * gives nothing rather than a partial result.
 */
#include "gmail/base64.h"

#include <array>
#include <cstdint>

namespace gmail {
namespace {

constexpr char kStd[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kUrl[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string encode(std::string_view in, const char* alphabet, bool pad) {
  std::string out;
  // Rounds up to whole groups of four symbols: 4 bytes reserve (4 + 2) / 3 * 4 = 8.
  out.reserve((in.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= in.size(); i += 3) {
    uint32_t v = (uint8_t(in[i]) << 16) | (uint8_t(in[i + 1]) << 8) | uint8_t(in[i + 2]);
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
    out += alphabet[v & 63];
  }
  size_t rest = in.size() - i;
  // One byte fills two symbols, the last with four zero bits: "M" (0x4D) gives 19 and 16, so "TQ",
  // plus "==" when padded.
  if (rest == 1) {
    uint32_t v = uint8_t(in[i]) << 16;
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    if (pad) out += "==";
  } else if (rest == 2) {
    uint32_t v = (uint8_t(in[i]) << 16) | (uint8_t(in[i + 1]) << 8);
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
    if (pad) out += '=';
  }
  return out;
}

// Maps each byte to its symbol's value, with -1 for bytes outside the alphabet.
std::array<int8_t, 256> table_for(const char* alphabet) {
  std::array<int8_t, 256> t{};
  t.fill(-1);
  for (int i = 0; i < 64; ++i) t[static_cast<uint8_t>(alphabet[i])] = static_cast<int8_t>(i);
  return t;
}

// Decodes unpadded symbols; `text` holds no "=".
std::optional<std::string> decode_symbols(std::string_view text, const std::array<int8_t, 256>& t) {
  // A single leftover symbol carries 6 bits, too few for a byte.
  if (text.size() % 4 == 1) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3 + 2);
  uint32_t acc = 0;
  int bits = 0;
  for (char ch : text) {
    int8_t v = t[static_cast<uint8_t>(ch)];
    if (v < 0) return std::nullopt;
    // Old bits shifted out at the top are already written; at most 12 unread bits are held. For
    // "TQ", 19 * 64 + 16 = 1232, and 1232 >> 4 is 77, "M"; "TR" would leave a set bit and is
    // refused below.
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  // What remains are the bits after the last full byte; they must be zero.
  if (bits > 0 && (acc & ((1u << bits) - 1)) != 0) return std::nullopt;
  return out;
}

// Splits off "=" padding; fails when padding is misplaced or of the wrong length.
std::optional<std::string_view> strip_padding(std::string_view text, bool required) {
  size_t end = text.size();
  while (end > 0 && text[end - 1] == '=') --end;
  size_t pads = text.size() - end;
  std::string_view body = text.substr(0, end);
  // Padding is allowed only at the end, so "TQ==TQ==" fails here.
  if (body.find('=') != std::string_view::npos) return std::nullopt;
  if (pads == 0) {
    // Where padding is required, "TQ" is refused; an empty text passes and decodes to an empty
    // string.
    if (required && body.size() % 4 != 0) return std::nullopt;
    return body;
  }
  // Padding must complete a group of four: "TQ=" is refused, "TQ==" goes on.
  if (pads > 2 || text.size() % 4 != 0) return std::nullopt;
  if ((body.size() % 4 == 2 && pads != 2) || (body.size() % 4 == 3 && pads != 1) || body.size() % 4 < 2)
    return std::nullopt;
  return body;
}

}  // namespace

std::string b64_encode(std::string_view bytes) { return encode(bytes, kStd, true); }
std::string b64url_encode_nopad(std::string_view bytes) { return encode(bytes, kUrl, false); }

std::optional<std::string> b64_decode_padded(std::string_view text) {
  static const auto table = table_for(kStd);
  auto body = strip_padding(text, true);
  if (!body) return std::nullopt;
  return decode_symbols(*body, table);
}

// Takes text with or without padding, but padding that is present must be correct.
std::optional<std::string> b64url_decode(std::string_view text) {
  static const auto table = table_for(kUrl);
  auto body = strip_padding(text, false);
  if (!body) return std::nullopt;
  return decode_symbols(*body, table);
}

}  // namespace gmail
