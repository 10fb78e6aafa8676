// libFuzzer target: arbitrary server bytes through the IMAP response reader
// and parser, with small limits so that the limit paths are reached too.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "imap/imap_response.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  imap::Limits limits;
  limits.max_line = 4096;
  limits.max_literal = 8192;
  limits.max_total = 16384;
  limits.max_literals = 16;
  limits.max_depth = 16;
  size_t off = 0;
  // Hand the bytes over in pieces of varying size, as a socket would.
  imap::Reader reader(
      [&](char* buf, size_t cap) -> Result<size_t> {
        if (off >= size) return size_t(0);
        size_t n = std::min<size_t>({cap, size - off, size_t(data[off] % 61) + 1});
        std::memcpy(buf, data + off, n);
        off += n;
        return n;
      },
      limits);
  for (int i = 0; i < 64; ++i) {
    auto raw = reader.next();
    if (!raw.ok()) break;
    auto r = imap::parse_response(*raw, limits);
    if (r.ok() && r->code == "COPYUID" && r->code_args.size() >= 2 && r->code_args[1].is_atom())
      (void)imap::expand_uid_set(r->code_args[1].text, 4096);
  }
  return 0;
}
