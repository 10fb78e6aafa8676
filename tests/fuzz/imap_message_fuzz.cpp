// libFuzzer target: arbitrary bytes through the parser of fetched IMAP
// messages, once keeping the attachments' contents and once only counting
// them. Besides crashes, it checks what must always hold: both readings
// agree on the bodies and on every attachment's name, type and size, the
// texts are valid UTF-8 (the store and the interface's JSON need it), and
// the part limits hold.
#include <glib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "imap_acc/message_parts.h"
#include "mime/reading.h"

namespace {

void require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "violated: %s\n", what);
  std::abort();
}

// Valid UTF-8 (a NUL counts as a character, which GLib's check refuses).
bool valid_utf8(std::string s) {
  for (char& c : s)
    if (c == '\0') c = ' ';
  return g_utf8_validate(s.data(), static_cast<gssize>(s.size()), nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view raw(reinterpret_cast<const char*>(data), size);
  namespace m = imap_acc::message_parts;
  auto kept = m::parse(raw, m::AttachmentData::kept);
  auto counted = m::parse(raw, m::AttachmentData::counted);
  require(kept.has_value() == counted.has_value(), "both readings parse");
  if (!kept) return 0;
  require(kept->text == counted->text && kept->html == counted->html, "both readings give the same bodies");
  require(valid_utf8(kept->text) && valid_utf8(kept->html) && valid_utf8(kept->subject), "texts are UTF-8");
  require(kept->attachments.size() == counted->attachments.size(), "both readings list the same attachments");
  require(kept->attachments.size() <= size_t(mime::kReadLimits.max_parts), "the part limit holds");
  for (size_t i = 0; i < kept->attachments.size(); ++i) {
    const auto& a = kept->attachments[i];
    const auto& b = counted->attachments[i];
    require(a.filename == b.filename && a.mime_type == b.mime_type, "names and types agree");
    require(a.size == b.size, "a counted size is the kept contents' length");
    require(a.size == static_cast<std::int64_t>(a.data.size()), "a kept size is its contents' length");
    require(b.data.empty(), "counting keeps no contents");
    require(valid_utf8(a.filename), "file names are UTF-8");
  }
  return 0;
}
