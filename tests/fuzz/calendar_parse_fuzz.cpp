// libFuzzer target: invitation texts through the iCalendar reader and the
// reply built from what it reads, and single property lines through the
// time reader. The first byte picks the mode:
//   'w'  the rest is one property line for the time reader;
//   else the rest is an iCalendar text.
// Besides crashes, it checks what must always hold: the same text reads the
// same twice, folded reply lines stay within 74 octets and unfold back, and
// nothing from the invitation reaches the mail headers as a line break.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "calendar/ics.h"
#include "calendar/reply.h"
#include "calendar/when.h"

namespace {

void require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "violated: %s\n", what);
  std::abort();
}

void check_folded(const std::string& text) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    require(end != std::string::npos, "reply text does not end in CRLF");
    require(end - start <= 74, "folded line longer than 74 octets");
    start = end + 2;
  }
}

// Long lines are folded; every line that starts a field is one the reply
// writes, so nothing from the invitation adds a header of its own.
void check_headers(const std::string& msg) {
  size_t end = msg.find("\r\n\r\n");
  require(end != std::string::npos, "no end of headers");
  static const std::string_view kFields[] = {"To: ", "Subject: ", "MIME-Version: ", "Content-Type: "};
  for (size_t start = 0; start < end + 2;) {
    size_t line_end = msg.find("\r\n", start);
    std::string_view line(msg.data() + start, line_end - start);
    bool continued = !line.empty() && (line[0] == ' ' || line[0] == '\t');
    bool known = false;
    for (auto field : kFields) known = known || line.substr(0, field.size()) == field;
    require(continued ? start > 0 : known, "a header line the reply does not write");
    for (size_t i = continued ? 1 : 0; i < line.size(); ++i) {
      auto c = static_cast<unsigned char>(line[i]);
      require(c >= 0x20 && c != 0x7f, "control character in headers");
    }
    start = line_end + 2;
  }
}

void fuzz_when(std::string_view line) {
  auto prop = calendar::parse_prop(line);
  if (!prop) return;
  auto when = calendar::parse_when(*prop);
  if (!when) return;
  (void)calendar::When::to_ms(*when);
  (void)calendar::When::google(*when).dump();
  (void)calendar::When::add(*when, std::chrono::hours{-25});
}

void fuzz_ics(std::string_view text) {
  auto inv = calendar::parse(text);
  auto again = calendar::parse(text);
  require(inv.has_value() == again.has_value(), "same text read differently");
  if (!inv) return;
  require(inv->summary == again->summary && inv->start == again->start && inv->end == again->end,
          "same text read differently");
  (void)calendar::When::to_ms(inv->start);
  (void)calendar::When::google(inv->end).dump();
  std::string ics = calendar::reply_ics(*inv, "ona@example.lt", "Ona", "accepted");
  check_folded(ics);
  check_headers(calendar::reply_mime(*inv, "ona@example.lt", inv->summary, "tentative", {}));
  std::string unfolded;
  for (size_t i = 0; i < ics.size(); ++i) {
    if (ics.compare(i, 3, "\r\n ") == 0) {
      i += 2;
      continue;
    }
    unfolded += ics[i];
  }
  require(unfolded.find(inv->uid) != std::string::npos, "UID lost in the reply");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view in(reinterpret_cast<const char*>(data), size);
  if (in[0] == 'w') fuzz_when(in.substr(1));
  else fuzz_ics(in.substr(1));
  return 0;
}
