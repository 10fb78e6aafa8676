/*
 * Turns the text of an invitation into one Invite, or into nothing when no usable event is there.
 * parse unfolds the text and sorts its lines in a single pass into events, whole VTIMEZONE blocks
 * and the calendar's METHOD. It then chooses one event and fills the Invite from that event's
 * properties. Dates are read only after the pass, because a zone block may stand after the event
 * that names it. No state is kept between calls.
 */
#include "calendar/ics.h"

#include "calendar/vtimezone.h"
#include "calendar/zones.h"
#include "util/text.h"

namespace calendar {

namespace {

using Event = std::vector<Prop>;

// CRLF, CR and LF all end a line; empty lines are dropped; a line led by a
// space or tab continues the line before it.
std::vector<std::string> unfold(std::string_view text) {
  std::vector<std::string> lines;
  auto take = [&](std::string_view piece) {
    if (piece.empty()) return;
    // Only one leading blank is removed: "SUMM" followed by " ARY:x" gives "SUMMARY:x", and a
    // second blank would stay as part of the text. With no line before it, the piece becomes a
    // line of its own, blank included.
    if ((piece[0] == ' ' || piece[0] == '\t') && !lines.empty()) lines.back().append(piece.substr(1));
    else lines.emplace_back(piece);
  };
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    take(text.substr(start, i - start));
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  // Takes the last line of a text that does not end in a line break.
  take(text.substr(start));
  return lines;
}

// The first of several properties with one name wins. The pointer leads into `ev` and holds only
// while that event is neither changed nor destroyed.
const Prop* first(const Event& ev, std::string_view name) {
  for (const auto& p : ev)
    if (p.name == name) return &p;
  return nullptr;
}

bool has_recurrence_id(const Event& ev) { return first(ev, "RECURRENCE-ID") != nullptr; }

// Reads leniently: one sign is allowed, and an empty, non-numeric or out-of-range value counts as
// 0 instead of making the invitation unreadable.
int64_t read_sequence(std::string_view raw) {
  std::string v(util::text::trim(raw));
  std::string_view s = v;
  bool neg = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return 0;
  // Accumulate negatively so that the most negative value fits.
  int64_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return 0;
    // For "12" n goes 0, -1, -12, and the sign is turned at the end.
    if (__builtin_mul_overflow(n, 10, &n) || __builtin_sub_overflow(n, c - '0', &n)) return 0;
  }
  if (neg) return n;
  // The lowest int64_t has no positive counterpart, so negating it would overflow.
  if (n == INT64_MIN) return 0;
  return -n;
}

// The line stays as written unless iana gives its TZID a different name; only then is it put
// together anew with that name.
std::string rebuilt_recurrence(const Prop& p) {
  if (auto tzid = p.param("TZID"))
    if (auto zone = iana(*tzid); zone && *zone != *tzid) return p.name + ";TZID=" + *zone + ":" + p.value;
  return p.raw;
}

// A TZID that no zone table knows is read through the invitation's own
// VTIMEZONE block, when it sends one, instead of floating.
When with_own_zone(const When& w, const Prop& prop, const std::vector<std::string>& timezones) {
  const auto* dt = std::get_if<DateTime>(&w.v);
  // Only a date with a time that is neither UTC nor already tied to a zone goes on; whole days and
  // resolved times come back unchanged.
  if (!dt || dt->utc || dt->tz) return w;
  auto tzid = prop.param("TZID");
  if (!tzid) return w;
  const std::string* block = vtimezone_for(timezones, *tzid);
  if (!block) return w;
  auto offset = vtimezone_offset(*block, dt->dt);
  if (!offset) return w;
  // The offset is local time minus UTC, so it is subtracted: 10:00 at +02:00 becomes 08:00 UTC.
  return When{DateTime{dt->dt - *offset, true, std::nullopt}};
}

std::optional<When> read_when(const Prop& prop, const std::vector<std::string>& timezones) {
  auto w = parse_when(prop);
  if (!w) return std::nullopt;
  return with_own_zone(*w, prop, timezones);
}

}  // namespace

// An occurrence's key is a decimal number and so never empty, which keeps it from clashing with
// the series' "".
std::string Invite::occurrence_key() const {
  return recurrence_id ? std::to_string(When::to_ms(*recurrence_id)) : std::string();
}

std::string mailto(std::string_view value) {
  std::string v(util::text::trim(value));
  if (v.size() >= 7 && util::text::iequals_ascii(std::string_view(v).substr(0, 7), "mailto:")) v = std::string(util::text::trim(v.substr(7)));
  return util::text::lower(v);
}

std::string unescape(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\') {
      out += value[i];
      continue;
    }
    // A lone backslash at the end of the value is dropped.
    if (++i == value.size()) break;
    out += (value[i] == 'n' || value[i] == 'N') ? '\n' : value[i];
  }
  return out;
}

// Digits gather until a letter gives them their unit: "P1DT2H" adds 86400 and 7200 to make 93600
// seconds.
std::optional<Span> parse_duration(std::string_view value) {
  // Longer spans than ten thousand years are treated as unreadable, which
  // keeps every sum and every end date in range.
  constexpr int64_t limit = 10000LL * 366 * 86400;
  std::string trimmed(util::text::trim(value));
  std::string_view v = trimmed;
  while (!v.empty() && (v[0] == '+' || v[0] == '-')) v.remove_prefix(1);
  if (v.empty() || v[0] != 'P') return std::nullopt;
  bool time = false;
  int64_t total = 0;
  std::string digits;
  for (char c : v.substr(1)) {
    if (c == 'T') {
      time = true;
      continue;
    }
    if (c >= '0' && c <= '9') {
      // Eighteen digits always fit in an int64_t, so stoll below cannot throw.
      if (digits.size() >= 18) return std::nullopt;
      digits += c;
      continue;
    }
    if (digits.empty()) return std::nullopt;
    int64_t n = std::stoll(digits);
    digits.clear();
    int64_t unit = 0;
    switch (c) {
      case 'W': unit = 604800; break;
      case 'D': unit = 86400; break;
      case 'H': unit = time ? 3600 : 0; break;
      // Before the "T" an "M" means months, which have no fixed length; the unit stays 0 and the
      // value is refused.
      case 'M': unit = time ? 60 : 0; break;
      case 'S': unit = time ? 1 : 0; break;
      default: break;
    }
    if (unit == 0) return std::nullopt;
    int64_t part = 0;
    if (__builtin_mul_overflow(n, unit, &part) || part > limit) return std::nullopt;
    // Cannot overflow: both numbers are at most `limit` here, and twice that is about 6.3e11.
    total += part;
    if (total > limit) return std::nullopt;
  }
  return std::chrono::duration_cast<Span>(std::chrono::seconds{total});
}

// parse can unfold this output again without changing it: no line holds a break any more, and none
// but the first can begin with a blank.
std::string unfold_lines(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const auto& line : unfold(bytes)) {
    out += line;
    out += "\r\n";
  }
  return out;
}

std::optional<Invite> parse(std::string_view text) {
  if (text.size() > MAX_ICS_BYTES) return std::nullopt;

  std::optional<Event> current;
  // Counts the components open inside the event, such as VALARM, so that their DESCRIPTION or
  // DURATION is not taken for the event's.
  int depth = 0;
  std::optional<std::vector<std::string>> capture;
  std::optional<std::string> method;
  std::vector<Event> events;
  std::vector<std::string> timezones;

  for (auto& line : unfold(text)) {
    // Made before the line is moved away below; markers match in any letter case while the line
    // itself stays as written.
    std::string key = util::text::upper(util::text::trim(line));
    // Inside a zone block every line goes into the block unread, so its own DTSTART and nested
    // BEGIN lines never reach the event handling.
    if (capture) {
      capture->push_back(std::move(line));
      if (key == "END:VTIMEZONE") {
        std::string joined;
        for (size_t i = 0; i < capture->size(); ++i) joined += (i ? "\r\n" : "") + (*capture)[i];
        timezones.push_back(std::move(joined));
        capture.reset();
      }
      continue;
    }
    if (key == "END:VEVENT") {
      // Events enter the list only here, so one cut off before its END:VEVENT is left out.
      if (current) events.push_back(std::move(*current));
      current.reset();
      continue;
    }
    if (key == "BEGIN:VEVENT") {
      current.emplace();
      continue;
    }
    if (key == "BEGIN:VTIMEZONE") {
      capture.emplace().push_back(std::move(line));
      continue;
    }
    if (current && key.starts_with("BEGIN:")) {
      ++depth;
      continue;
    }
    if (current && key.starts_with("END:") && depth > 0) {
      --depth;
      continue;
    }
    auto prop = parse_prop(line);
    if (!prop) continue;
    if (!current) {
      if (prop->name == "METHOD") method = util::text::upper(util::text::trim(prop->value));
    } else if (depth == 0) {
      current->push_back(std::move(*prop));
    }
  }

  if (events.empty()) return std::nullopt;
  const Event* chosen = &events.front();
  // The first event without a RECURRENCE-ID, the series itself, is preferred; when all are
  // occurrences, the first one stands.
  for (const auto& ev : events)
    if (!has_recurrence_id(ev)) {
      chosen = &ev;
      break;
    }
  const Event& ev = *chosen;

  const Prop* uid = first(ev, "UID");
  const Prop* dtstart = first(ev, "DTSTART");
  if (!uid || !dtstart) return std::nullopt;
  auto start = read_when(*dtstart, timezones);
  if (!start) return std::nullopt;

  Invite inv;
  inv.start = *start;
  inv.uid = std::string(util::text::trim(uid->value));
  inv.method = method.value_or("PUBLISH");

  std::optional<When> end;
  // The end comes from DTEND, then DURATION, then a default of 24 hours for a whole day or one
  // hour otherwise. An unreadable DTEND falls through in the same way as an absent one.
  if (const Prop* p = first(ev, "DTEND")) end = read_when(*p, timezones);
  if (!end)
    if (const Prop* p = first(ev, "DURATION"))
      if (auto span = parse_duration(p->value)) end = When::add(inv.start, *span);
  if (!end) end = When::add(inv.start, inv.start.all_day() ? Span{std::chrono::hours{24}} : Span{std::chrono::hours{1}});
  inv.end = *end;

  if (const Prop* p = first(ev, "ORGANIZER")) {
    inv.organizer = mailto(p->value);
    inv.organizer_name = p->param("CN").value_or("");
  }
  for (const auto& p : ev) {
    if (p.name == "ATTENDEE") {
      Attendee a{mailto(p.value), p.param("CN").value_or(""), util::text::upper(p.param("PARTSTAT").value_or("NEEDS-ACTION"))};
      // Keeps the promise that an Attendee's address holds "@"; other entries are dropped.
      if (a.email.find('@') != std::string::npos) inv.attendees.push_back(std::move(a));
    } else if (p.name == "RRULE" || p.name == "RDATE" || p.name == "EXDATE") {
      inv.recurrence.push_back(rebuilt_recurrence(p));
    } else if (p.name == "DTSTART" || p.name == "DTEND" || p.name == "DURATION" || p.name == "ORGANIZER" ||
               p.name == "RECURRENCE-ID") {
      inv.time_lines.push_back(p.raw);
    }
  }
  if (const Prop* p = first(ev, "SUMMARY")) inv.summary = unescape(p->value);
  if (const Prop* p = first(ev, "DESCRIPTION")) inv.description = unescape(p->value);
  if (const Prop* p = first(ev, "LOCATION")) inv.location = unescape(p->value);
  if (const Prop* p = first(ev, "SEQUENCE")) inv.sequence = read_sequence(p->value);
  if (const Prop* p = first(ev, "STATUS")) inv.status = util::text::upper(util::text::trim(p->value));
  if (const Prop* p = first(ev, "RECURRENCE-ID")) inv.recurrence_id = read_when(*p, timezones);
  if (const Prop* p = first(ev, "DTSTAMP"))
    if (auto w = parse_when(*p)) inv.dtstamp_ms = When::to_ms(*w);
  // Moved out last, since the read_when calls above still need the blocks.
  inv.timezones = std::move(timezones);
  return inv;
}

}  // namespace calendar
