#pragma once
// The iTIP REPLY that tells an organizer the user's answer: the iCalendar
// text, and the whole mail around it (a short text and the calendar part).
#include <string>
#include <string_view>
#include <vector>

#include "calendar/ics.h"
#include "mime/boundary.h"

namespace calendar {

// One content line folded at 75 octets, never inside a UTF-8 sequence.
std::string fold(std::string_view line);

// `response` is "accepted", "tentative" or (anything else) "declined".
std::string reply_ics(const Invite& invite, std::string_view me, std::string_view name, std::string_view response);

// The complete message, CRLF line ends; `headers` (From, Date, ...) go first.
std::string reply_mime(const Invite& invite, std::string_view me, std::string_view name, std::string_view response,
                       const std::vector<std::string>& headers, const mime::RandomFn& random = {});

// The one address the reply goes to: the organizer's, cut before anything
// that would make a header list of it.
std::string organizer_address(const Invite& invite);

}  // namespace calendar
