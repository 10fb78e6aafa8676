#pragma once
// The online update manifest ("latest.json"): the newest version, its
// release notes and, per platform, the package's address and its minisign
// signature (the signature file, base64-encoded).
//
//   {"version": "0.2.0", "notes": "...",
//    "platforms": {"linux-x86_64": {"url": "https://...", "signature": "dW50cn..."}}}
#include <cstddef>
#include <string>
#include <string_view>

#include "util/result.h"

namespace update {

struct Offer {
  std::string version;
  std::string notes;  // empty when the manifest has none
  std::string url;
  std::string signature;  // the signature file's text
};

inline constexpr std::size_t kMaxManifest = std::size_t(1) << 20;

// This build's platform key, such as "linux-x86_64".
std::string platform_key();

// Reads a manifest for `platform`. The error is a short Lithuanian reason.
Result<Offer> parse_manifest(std::string_view body, std::string_view platform);

}  // namespace update
