/*
 * Turns the user's answer to an invitation into mail: reply_ics builds the iCalendar reply, and
 * reply_mime puts it beside a short readable text as two alternatives of one message. Both look
 * the answer up in the same table, so PARTSTAT, subject and text agree. Each calendar line passes
 * through fold on its way out, which counts octets but steps by whole UTF-8 sequences. The
 * functions share no state and can be called in any order.
 */
#include "calendar/reply.h"

#include <date/date.h>

#include <chrono>

#include "util/text.h"
#include "mime/header_encode.h"
#include "mime/writer.h"

namespace calendar {

namespace {

struct Words {
  std::string_view partstat, subject, verb;
};

// The comparison is exact, so "Accepted" with a capital falls through to DECLINED. The views point
// at string literals and outlive the call.
Words words(std::string_view response) {
  if (response == "accepted") return {"ACCEPTED", "Priimta", "priėmė kvietimą"};
  if (response == "tentative") return {"TENTATIVE", "Galbūt", "galbūt dalyvaus"};
  return {"DECLINED", "Atmesta", "atmetė kvietimą"};
}

// Works in one pass over the input, so the backslashes it adds are not escaped again: "a,b;c"
// becomes "a\,b\;c".
std::string escape_text(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case ';': out += "\\;"; break;
      case ',': out += "\\,"; break;
      case '\n': out += "\\n"; break;
      default: out += c;
    }
  }
  return out;
}

// For text placed between double quotes, where a quote inside would end the quoted part early.
std::string without_quotes(std::string_view s) { return util::text::replace_all(s, "\"", ""); }

// Header values come from the invitation: no control character may end or
// bend the header line they stand in.
std::string header_safe(std::string_view s) {
  std::string out(s);
  // Each control character becomes one space, so CRLF turns into two. The unsigned cast matters
  // where char is signed: UTF-8 bytes would be negative there and count as below 0x20.
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  return out;
}

// Octets of the UTF-8 sequence at i; a broken sequence counts byte by byte.
size_t sequence_length(std::string_view s, size_t i) {
  auto c = static_cast<unsigned char>(s[i]);
  // The high bits of the lead byte give the length: 0xC4 shifted right by 5 is 6, so two octets.
  size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
  // A sequence cut off by the end of the text counts as one octet. The result is never 0, which
  // keeps the loop in fold moving.
  if (i + n > s.size()) return 1;
  for (size_t k = 1; k < n; ++k)
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 1;
  return n;
}

std::string utc_stamp() {
  // Floored to whole seconds because %S would otherwise print the clock's fraction too.
  return date::format("%Y%m%dT%H%M%SZ", std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
}

}  // namespace

std::string fold(std::string_view line) {
  std::string out;
  size_t count = 0;
  for (size_t i = 0; i < line.size();) {
    size_t n = sequence_length(line, i);
    // Breaks before the sequence that would bring the line to 75 octets, so 100 ASCII characters
    // give a line of 74 and a second one with the remaining 26.
    if (count + n >= 75) {
      out += "\r\n ";
      // The blank that marks a continuation counts towards the new line's length.
      count = 1;
    }
    out.append(line.substr(i, n));
    count += n;
    i += n;
  }
  return out;
}

std::string reply_ics(const Invite& invite, std::string_view me, std::string_view name, std::string_view response) {
  std::vector<std::string> items = {"BEGIN:VCALENDAR", "PRODID:-//Tarnbell//LT", "VERSION:2.0", "METHOD:REPLY"};
  for (const auto& tz : invite.timezones) items.push_back(tz);
  items.push_back("BEGIN:VEVENT");
  items.push_back("UID:" + invite.uid);
  items.push_back("DTSTAMP:" + utc_stamp());
  items.push_back("SEQUENCE:" + std::to_string(invite.sequence));
  for (const auto& l : invite.time_lines) items.push_back(l);
  if (!invite.summary.empty()) items.push_back("SUMMARY:" + escape_text(invite.summary));
  // A blank name leaves the CN parameter out altogether.
  std::string cn = util::text::trim(name).empty() ? "" : ";CN=\"" + without_quotes(name) + "\"";
  items.push_back("ATTENDEE;PARTSTAT=" + std::string(words(response).partstat) + cn + ":mailto:" + std::string(me));
  items.push_back("END:VEVENT");
  items.push_back("END:VCALENDAR");

  std::string out;
  for (const auto& item : items) {
    size_t start = 0;
    // A timezone item may hold several lines joined by CRLF. Each is folded by itself, since fold
    // would count straight across a line end. An item must not end in CRLF, or an empty line
    // follows it.
    while (true) {
      size_t crlf = item.find("\r\n", start);
      out += fold(std::string_view(item).substr(start, crlf == std::string::npos ? std::string::npos : crlf - start));
      out += "\r\n";
      if (crlf == std::string::npos) break;
      start = crlf + 2;
    }
  }
  return out;
}

std::string organizer_address(const Invite& invite) {
  const std::string& o = invite.organizer;
  size_t end = 0;
  while (end < o.size()) {
    auto c = static_cast<unsigned char>(o[end]);
    if (c <= 0x20 || c == 0x7F || std::string_view(",;<>\"()").find(static_cast<char>(c)) != std::string_view::npos)
      break;
    ++end;
  }
  return o.substr(0, end);
}

std::string reply_mime(const Invite& invite, std::string_view me, std::string_view name, std::string_view response,
                       const std::vector<std::string>& headers, const mime::RandomFn& random) {
  Words w = words(response);
  std::string trimmed(util::text::trim(name));
  std::string display = trimmed.empty() ? std::string(me) : trimmed;
  std::string plain = display + " " + std::string(w.verb) + ": " + invite.summary;
  // Control characters are replaced before encode_header sees the text; the plain body above keeps
  // the summary as it is.
  std::string subject = header_safe(std::string(w.subject) + ": " + invite.summary);

  std::string address = organizer_address(invite);
  std::string recipient = address;
  if (!invite.organizer_name.empty()) {
    std::string org_name = header_safe(invite.organizer_name);
    recipient = "\"" + without_quotes(org_name) + "\" <" + address + ">";
    // An encoded word is not recognised inside a quoted string, so a non-ASCII name is encoded and
    // stands without quotes.
    if (!util::text::is_ascii(recipient)) recipient = mime::encode_header(org_name) + " <" + address + ">";
  }

  std::vector<std::string> lines = headers;
  lines.push_back("To: " + recipient);
  lines.push_back("Subject: " + mime::encode_header(subject));
  lines.push_back("MIME-Version: 1.0");
  mime::OutPart body{"multipart/alternative", {}, {}, {}, "=_selvas_cal_"};
  // In multipart/alternative the later part is the preferred one, so the plain text comes first
  // and the calendar part last.
  body.children.push_back(mime::OutPart{"text/plain; charset=UTF-8", {}, plain, {}, {}});
  body.children.push_back(
      mime::OutPart{"text/calendar; charset=UTF-8; method=REPLY", {}, reply_ics(invite, me, name, response), {}, {}});
  return mime::write_message(lines, body, random);
}

}  // namespace calendar
