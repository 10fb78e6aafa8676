#pragma once
// The one walk over a MIME message that decides which parts are its bodies
// and which are attachments. Fetching a message and serving an attachment by
// its position both read this walk, so the numbering cannot disagree.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace imap_acc::message_parts {

struct Address {
  std::string name;  // decoded display name, may be empty
  std::string addr;
};

// One entry of the attachment list. Its index in `Parsed::attachments` is
// the attachment's position, its id at fetch time.
struct AttachmentPart {
  std::string filename;                   // "" when the part names none
  std::string mime_type;                  // type/subtype as written
  std::optional<std::string> content_id;  // without angle brackets
  bool is_message = false;                // an attached message (message/rfc822)
  std::int64_t size = 0;                  // length of the decoded contents
  std::string data;                       // decoded contents, when kept
};

// Whether a parse keeps the decoded contents of the attachments or only
// counts their length (a fetched message needs the sizes only).
enum class AttachmentData { kept, counted };

struct Parsed {
  std::string subject;
  std::vector<Address> from, to, cc, reply_to;  // groups flattened
  bool has_date = false;
  std::string date;           // RFC 822 form, "" without a Date header
  std::int64_t date_secs = 0;  // seconds since the epoch when has_date
  std::string message_id;     // without angle brackets, "" when absent
  std::vector<std::string> in_reply_to;  // ids as written
  std::vector<std::string> references;
  bool has_text = false, has_html = false;
  std::string text;  // first text/plain body, UTF-8
  std::string html;  // first text/html body, UTF-8
  std::vector<AttachmentPart> attachments;
  // Decoded bytes of the first text/calendar part anywhere in the message
  // (bodies and attachments alike, not inside attached messages).
  std::optional<std::string> first_calendar;
};

// The parts are read by the shared rules (mime/reading.h), within their
// limits. Bytes that cannot be read as a message give no headers and their
// whole text (made valid UTF-8) as the plain body. Inline text parts of
// other kinds than plain, HTML and calendar are listed after every other
// attachment; the first of them is the text when the message has no plain
// or HTML body.
std::optional<Parsed> parse(std::string_view raw, AttachmentData data = AttachmentData::kept);

}  // namespace imap_acc::message_parts
