// libFuzzer target: a message written from fuzzed fields (sender name,
// subject, body, signature, one attachment) and read back by the parser of
// fetched messages. Besides crashes, it checks what must always hold: every
// line ends CRLF and stays within 998 octets, and the fields come back as
// they went in (on one line, the body's line ends as CRLF).
#include <fuzzer/FuzzedDataProvider.h>
#include <glib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "util/text.h"
#include "imap_acc/message_parts.h"
#include "mime/addresses.h"
#include "mime/outgoing.h"

namespace {

std::string shown(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    char buf[8];
    if (c < 0x20 || c == 0x7F) std::snprintf(buf, sizeof buf, "\\x%02x", c);
    else buf[0] = static_cast<char>(c), buf[1] = 0;
    out += buf;
  }
  return out;
}

void require(bool ok, const char* what, const std::string& got = {}, const std::string& want = {}) {
  if (ok) return;
  std::fprintf(stderr, "violated: %s\n  got:  [%s]\n  want: [%s]\n", what, shown(got).c_str(), shown(want).c_str());
  std::abort();
}

std::string valid(const std::string& s) {
  gchar* v = g_utf8_make_valid(s.data(), static_cast<gssize>(s.size()));
  std::string out(v);
  g_free(v);
  return out;
}

// What a header field becomes once written: one line, the outer blanks
// gone (readers differ on which characters are blanks: GLib's and the
// ASCII and C1 controls are taken; GMime trims a trailing U+0085).
std::string as_header(const std::string& s) {
  std::string line = util::text::one_line(s);
  auto blank = [](gunichar c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F) || g_unichar_isspace(c); };
  const char* begin = line.c_str();
  const char* end = begin + line.size();
  while (begin < end && blank(g_utf8_get_char(begin))) begin = g_utf8_next_char(begin);
  while (end > begin) {
    const char* last = g_utf8_find_prev_char(begin, end);
    if (!last || !blank(g_utf8_get_char(last))) break;
    end = last;
  }
  return std::string(begin, end);
}

std::string collapsed(const std::string& s) {
  std::string out;
  bool blank = false;
  for (unsigned char c : as_header(s)) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      blank = true;
      continue;
    }
    if (blank && !out.empty()) out += ' ';
    blank = false;
    out += static_cast<char>(c);
  }
  return out;
}

void check_lines(const std::string& msg) {
  size_t pos = 0;
  while (pos < msg.size()) {
    size_t end = msg.find("\r\n", pos);
    require(end != std::string::npos, "the message ends with CRLF");
    std::string_view line(msg.data() + pos, end - pos);
    require(line.find_first_of("\r\n") == std::string_view::npos, "no bare CR or LF", std::string(line));
    require(line.size() <= 998, "lines stay within 998 octets", std::string(line.substr(0, 80)));
    pos = end + 2;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const std::string name = valid(in.ConsumeRandomLengthString(200));
  const std::string subject = valid(in.ConsumeRandomLengthString(2000));
  const std::string body = valid(in.ConsumeRandomLengthString(4000));
  const std::string signature = in.ConsumeBool() ? valid(in.ConsumeRandomLengthString(300)) : std::string();
  const std::string filename = valid(in.ConsumeRandomLengthString(300));
  const std::string content = in.ConsumeRandomLengthString(4000);
  uint64_t seed = in.ConsumeIntegral<uint64_t>();
  mime::RandomFn random = [&seed] { return seed++; };

  std::vector<std::string> headers = {"From: " + mime::format_from(name, "ona@example.lt")};
  std::vector<mime::OutFile> files = {{filename, "application/octet-stream", content}};
  std::string msg = mime::build_mime("jonas@example.lt", "", subject, body, "", "", files, signature, {}, headers,
                                     random);
  check_lines(msg);

  auto p = imap_acc::message_parts::parse(msg);
  require(p.has_value(), "the message parses");
  // Readers drop the blanks around a plain value, not those inside an
  // encoded word: only the outer blanks may differ.
  const std::string read_subject = as_header(p->subject);
  require(read_subject == as_header(subject), "the subject survives", read_subject, as_header(subject));
  require(p->from.size() == 1 && p->from[0].addr == "ona@example.lt", "one sender");
  require(p->to.size() == 1 && p->to[0].addr == "jonas@example.lt", "one recipient");
  // Readers differ on the blanks inside a display name (GMime keeps the
  // line break of a folded one): runs of blanks count as one.
  std::string sent_name = collapsed(util::text::replace_all(as_header(name), "\"", ""));
  require(collapsed(p->from[0].name) == sent_name, "the sender's name survives", p->from[0].name, sent_name);

  if (util::text::trim(signature).empty()) {
    std::string lf = util::text::replace_all(util::text::trim_end(body), "\r\n", "\n");
    std::string want = util::text::replace_all(lf, "\n", "\r\n");
    require(p->text == want, "the body survives", p->text, want);
  }
  require(!p->attachments.empty(), "the file is listed");
  const auto& file = p->attachments.back();
  require(file.filename == util::text::one_line(filename), "the file name survives", file.filename,
          util::text::one_line(filename));
  require(file.data == content, "the file's bytes survive");
  return 0;
}
