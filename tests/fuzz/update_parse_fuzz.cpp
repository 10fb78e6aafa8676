// libFuzzer target: the update readers on arbitrary bytes. The first byte
// picks the reader: 'm' the online manifest, 's' a signature file (checked
// against a fixed key and the rest of the input), 'k' a public key in both
// forms, anything else a change log read against a version taken from it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "update/check.h"
#include "update/manifest.h"
#include "update/minisign.h"
#include "update/version.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view in(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0]) {
    case 'm':
      (void)update::parse_manifest(in, "linux-x86_64");
      break;
    case 's': {
      auto sig = update::minisign::parse_signature(in);
      if (sig.ok()) (void)update::minisign::verify(update::minisign::PublicKey{}, *sig, in);
      break;
    }
    case 'k':
      (void)update::minisign::parse_public_key(in);
      (void)update::minisign::parse_public_key_file(in);
      break;
    default: {
      auto nl = in.find('\n');
      std::string_view current = in.substr(0, nl == std::string_view::npos ? 0 : nl);
      (void)update::parse(current);
      (void)update::is_newer(in, current);
      (void)update::release_notes(in, current);
      break;
    }
  }
  return 0;
}
