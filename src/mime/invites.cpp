/*
 * Recognises calendar parts by type or file-name ending, and thins a message's attachments to one
 * such part by rebuilding the list.
 */
#include "mime/invites.h"

#include "util/text.h"

namespace mime {

bool is_invite(const db::Attachment& a) {
  const std::string type = util::text::ascii_lower(a.mime_type);
  return type == "application/ics" || type == "text/calendar" ||
         std::string_view(util::text::ascii_lower(a.filename)).ends_with(".ics");
}

void dedupe_invites(std::vector<db::Attachment>& attachments) {
  std::vector<size_t> invites;
  for (size_t i = 0; i < attachments.size(); ++i)
    if (is_invite(attachments[i])) invites.push_back(i);
  if (invites.size() < 2) return;
  size_t keep = invites.front();
  for (size_t i : invites) {
    // A text/calendar part wins over an earlier one of the other kind: for ics, pdf, calendar,
    // keep moves from 0 to 2 and the result is pdf, calendar.
    if (util::text::iequals_ascii(attachments[i].mime_type, "text/calendar")) {
      keep = i;
      break;
    }
  }
  std::vector<db::Attachment> kept;
  kept.reserve(attachments.size() - invites.size() + 1);
  // is_invite reads the element before it is moved from.
  for (size_t i = 0; i < attachments.size(); ++i)
    if (i == keep || !is_invite(attachments[i])) kept.push_back(std::move(attachments[i]));
  attachments = std::move(kept);
}

}  // namespace mime
