// libFuzzer target: arbitrary server text through the SMTP reply reader,
// handed over in pieces of varying size, and through the envelope address
// checks. Besides crashes, it checks what must always hold: a kept refusal
// begins with 4 or 5 and stays bounded, and an address that passes has no
// blank, line break or bracket in it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "smtp/smtp.h"
#include "smtp/smtp_reply.h"

namespace {

void require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "violated: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  smtp::SmtpReplyWatch watch;
  size_t off = 0;
  while (off < in.size()) {
    size_t n = std::min<size_t>(in.size() - off, size_t(static_cast<unsigned char>(in[off]) % 97) + 1);
    watch.feed(in.substr(off, n));
    (void)smtp::smtp_offers_auth(in.substr(off, n));
    off += n;
    if (!watch.refusal.empty()) {
      require(watch.refusal[0] == '4' || watch.refusal[0] == '5', "a refusal begins with 4 or 5");
      require(watch.refusal.size() <= 2001, "a refusal is bounded");
    }
    require(watch.pending.size() <= 2001, "a pending reply is bounded");
  }

  std::string address = smtp::bare(in);
  if (auto parsed = smtp::parse_address(address); parsed.ok()) {
    std::string a = parsed.value().str();
    require(a.find_first_of(" \t\r\n<>") == std::string::npos, "a passing address has no blank or bracket");
  }
  return 0;
}
