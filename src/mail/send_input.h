#pragma once
// A message the user wants to send, send later or keep as a draft, as the
// interface hands it over and as a scheduled send keeps it.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "mime/outgoing.h"
#include "util/result.h"

struct SendInput {
  std::string to;
  std::string cc;
  std::string subject;
  std::string body;
  std::optional<std::string> thread_id;
  std::optional<std::string> reply_to_message_id;
  std::vector<std::string> attachments;  // local file paths
  std::optional<std::string> forward_from;
  std::optional<std::string> draft_id;
  std::optional<std::string> signature_html;  // absent: default signature; "": none
  std::vector<mime::InlineImage> inline_images;
  // "<...@...>": given once, when the message is scheduled, so that every
  // attempt sends it under the same id.
  std::optional<std::string> message_id;

  bool operator==(const SendInput&) const;
};

namespace mail {

// Reads a command argument or a stored payload. Keys are matched exactly,
// unknown keys ignored; the error is the reader's own description.
Result<SendInput> send_input_from_json(const nlohmann::ordered_json& v);
Result<SendInput> send_input_from_text(const std::string& text);

// All eleven keys in field order, compact; absent texts as null; then
// "message_id" when the input has one.
nlohmann::ordered_json send_input_to_json(const SendInput& in);
std::string send_input_to_text(const SendInput& in);

// Whether a recipients text (To or Cc) holds a line break in any form: CR,
// LF, vertical tab, form feed, NEL, or the Unicode line and paragraph
// separators. Such a text could end the header line it is written into.
bool has_line_break(std::string_view recipients);

// "Gavėjų laukelyje negali būti eilutės lūžio" when To or Cc has a line break.
Status check_recipients(const SendInput& in);

// The label of a send in the scheduled list: "{subject or (be temos)} → {to}".
std::string send_label(const SendInput& in);

// A Message-ID value that can go into a header line as it is: "<" left "@"
// right ">", printable ASCII without blanks or brackets, at most 250 octets.
bool valid_message_id(std::string_view id);

}  // namespace mail
