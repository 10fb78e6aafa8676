/*
 * Works out a UTC offset from the VTIMEZONE text of an invitation. vtimezone_for picks the block
 * by its TZID; vtimezone_offset reads its observances, turns their onsets near the wanted year
 * into a sorted list of UTC instants, and looks for an offset that agrees with the one in force at
 * the resulting instant. Nothing is cached: the block is read again on each call. Unreadable lines
 * and incomplete observances are dropped without an error.
 */
#include "calendar/vtimezone.h"

#include <algorithm>

#include "calendar/prop.h"
#include "util/text.h"

namespace calendar {

namespace {

using std::chrono::seconds;

// One STANDARD or DAYLIGHT section: from its onsets on, the offset changes from `from` to `to`. A
// month of 0 means there is no usable yearly rule.
struct Observance {
  Wall start;  // DTSTART, a wall time in the offset before it
  seconds from{0};
  seconds to{0};
  std::vector<Wall> dates;  // RDATEs
  // A yearly rule: BYMONTH and BYDAY as "nth weekday" (n < 0 counts from the end).
  unsigned month = 0;
  int nth = 0;
  unsigned weekday = 0;  // 0 = Sunday
  std::optional<Wall> until;
};

// Reads "+0200" as 7200 seconds and "-053000" as -19800; the sign applies to the whole sum.
std::optional<seconds> read_offset(std::string_view v) {
  std::string t(util::text::trim(v));
  // A sign with two or three digit pairs; the fixed lengths also keep t[i + 1] inside the string.
  if (t.size() != 5 && t.size() != 7) return std::nullopt;
  if (t[0] != '+' && t[0] != '-') return std::nullopt;
  int parts[3] = {0, 0, 0};
  for (size_t i = 1, k = 0; i < t.size(); i += 2, ++k) {
    if (t[i] < '0' || t[i] > '9' || t[i + 1] < '0' || t[i + 1] > '9') return std::nullopt;
    parts[k] = (t[i] - '0') * 10 + (t[i + 1] - '0');
  }
  seconds s{parts[0] * 3600 + parts[1] * 60 + parts[2]};
  return t[0] == '-' ? -s : s;
}

std::optional<Wall> read_wall(std::string_view value) {
  // The property has no parameters, so parse_when goes by the form of the value alone: eight
  // digits are a date, read here as midnight. A trailing Z is accepted, but the UTC flag is not
  // passed on.
  Prop p;
  p.value = std::string(value);
  auto w = parse_when(p);
  if (!w) return std::nullopt;
  if (const auto* d = std::get_if<DateTime>(&w->v)) return d->dt;
  return Wall{date::local_days{std::get<Date>(w->v).ymd}};
}

// Expects upper case, which read_rule provides.
std::optional<unsigned> weekday_of(std::string_view code) {
  static constexpr std::string_view days[] = {"SU", "MO", "TU", "WE", "TH", "FR", "SA"};
  for (unsigned i = 0; i < 7; ++i)
    if (code == days[i]) return i;
  return std::nullopt;
}

// FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU[;UNTIL=...]
void read_rule(std::string_view rule, Observance& o) {
  bool yearly = false;
  std::string up = util::text::upper(rule);
  std::string_view rest = up;
  while (!rest.empty()) {
    size_t semi = rest.find(';');
    std::string_view part = rest.substr(0, semi);
    rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
    size_t eq = part.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view key = part.substr(0, eq), val = part.substr(eq + 1);
    if (key == "FREQ") yearly = val == "YEARLY";
    // At most two characters, all digits, so stoi can neither throw nor overflow.
    if (key == "BYMONTH" && !val.empty() && val.size() <= 2 && std::all_of(val.begin(), val.end(), ::isdigit))
      o.month = static_cast<unsigned>(std::stoi(std::string(val)));
    if (key == "UNTIL") o.until = read_wall(val);
    // The last two letters are the weekday and what precedes them is the count: "-1SU" gives nth
    // -1 and weekday 0, plain "SU" gives nth 1.
    if (key == "BYDAY" && val.size() >= 2) {
      auto wd = weekday_of(val.substr(val.size() - 2));
      std::string n(val.substr(0, val.size() - 2));
      if (!wd) continue;
      o.weekday = *wd;
      if (n.empty()) o.nth = 1;
      else if (n.size() <= 3 && (std::isdigit(static_cast<unsigned char>(n.back()))))
        try {
          o.nth = std::stoi(n);
        } catch (...) {
          o.nth = 0;
        }
    }
  }
  // Checked after all parts are read, because they may come in any order. Clearing the month makes
  // vtimezone_offset skip the rule, while the observance still counts through its start and
  // RDATEs.
  if (!yearly || o.month < 1 || o.month > 12 || o.nth == 0 || o.nth < -5 || o.nth > 5) o.month = 0;
}

// The first line of `rest` without its line end; `rest` keeps what follows.
std::string_view take_line(std::string_view& rest) {
  size_t nl = rest.find('\n');
  std::string_view line = rest.substr(0, nl);
  rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

std::vector<Observance> read_observances(std::string_view block) {
  std::vector<Observance> out;
  // The observance being read, while inside one (a plain record, not an
  // optional: moving out of an optional one is what GCC 12 misreads as
  // reading its members uninitialised).
  Observance cur;
  bool inside = false, ok_start = false, ok_from = false, ok_to = false;
  std::string_view rest = block;
  while (!rest.empty()) {
    std::string_view line = take_line(rest);
    std::string key = util::text::upper(util::text::trim(line));
    if (key == "BEGIN:STANDARD" || key == "BEGIN:DAYLIGHT") {
      // A fresh record, so no rule or date of the previous observance carries over.
      cur = Observance{};
      inside = true;
      ok_start = ok_from = ok_to = false;
      continue;
    }
    if (key == "END:STANDARD" || key == "END:DAYLIGHT") {
      // Start and both offsets must have been readable, otherwise the observance is left out. The
      // moved-from record is not used again until the next BEGIN replaces it.
      if (inside && ok_start && ok_from && ok_to) out.push_back(std::move(cur));
      inside = false;
      continue;
    }
    if (!inside) continue;
    auto p = parse_prop(line);
    if (!p) continue;
    if (p->name == "DTSTART") {
      if (auto w = read_wall(p->value)) cur.start = *w, ok_start = true;
    } else if (p->name == "TZOFFSETFROM") {
      if (auto s = read_offset(p->value)) cur.from = *s, ok_from = true;
    } else if (p->name == "TZOFFSETTO") {
      if (auto s = read_offset(p->value)) cur.to = *s, ok_to = true;
    } else if (p->name == "RRULE") {
      read_rule(p->value, cur);
    } else if (p->name == "RDATE") {
      std::string_view v = p->value;
      // One RDATE may list several times separated by commas; an unreadable entry is skipped and
      // the rest still count.
      while (!v.empty()) {
        size_t comma = v.find(',');
        if (auto w = read_wall(v.substr(0, comma))) cur.dates.push_back(*w);
        v = comma == std::string_view::npos ? std::string_view() : v.substr(comma + 1);
      }
    }
  }
  return out;
}

// The nth weekday of a month at the observance's time of day.
std::optional<Wall> onset_in(const Observance& o, int year) {
  const date::year y{year};
  const date::month m{o.month};
  date::local_days day;
  if (o.nth > 0) {
    date::year_month_weekday d{y, m, date::weekday{o.weekday}[static_cast<unsigned>(o.nth)]};
    // A fifth weekday that this month lacks gives no onset for the year.
    if (!d.ok()) return std::nullopt;
    day = date::local_days(d);
  } else {
    const date::local_days last(date::year_month_day_last{y, date::month_day_last{m}});
    auto back = (date::weekday{last} - date::weekday{o.weekday});
    // Steps back from the last day of the month: 31 March 2025 is a Monday, so for -1SU `back` is
    // 1 day and the onset falls on 30 March. Each further count goes back another 7 days.
    day = last - back - date::days{7 * (-o.nth - 1)};
    // Counting back five weeks can end up in the month before.
    if (date::year_month_day{day}.month() != m) return std::nullopt;
  }
  auto time_of_day = o.start - std::chrono::floor<date::days>(o.start);
  return Wall{day} + time_of_day;
}

struct Transition {
  Wall utc;  // the instant, kept as a wall time of UTC
  seconds to;
};

}  // namespace

// The pointer leads into `timezones` and holds only while that vector is unchanged; null when no
// block matches. Apart from quotes and blanks the names must match exactly, including case.
const std::string* vtimezone_for(const std::vector<std::string>& timezones, std::string_view tzid) {
  auto unquote = [](std::string_view s) {
    std::string t(util::text::trim(s));
    std::string_view v = t;
    while (!v.empty() && v.front() == '"') v.remove_prefix(1);
    while (!v.empty() && v.back() == '"') v.remove_suffix(1);
    return std::string(util::text::trim(v));
  };
  const std::string want = unquote(tzid);
  for (const auto& block : timezones) {
    std::string_view rest = block;
    while (!rest.empty()) {
      std::string_view line = take_line(rest);
      std::string key = util::text::upper(util::text::trim(line));
      if (key.rfind("BEGIN:", 0) == 0 && key != "BEGIN:VTIMEZONE") break;  // TZID stands before the observances
      auto p = parse_prop(line);
      if (p && p->name == "TZID" && unquote(p->value) == want) return &block;
    }
  }
  return nullptr;
}

std::optional<seconds> vtimezone_offset(std::string_view block, Wall dt) {
  auto observances = read_observances(block);
  if (observances.empty()) return std::nullopt;
  const int year = static_cast<int>(date::year_month_day{std::chrono::floor<date::days>(dt)}.year());

  std::vector<Transition> transitions;
  auto add = [&](const Observance& o, Wall onset) {
    // No onset counts before the observance starts. UNTIL is usually given in UTC but compared
    // with a wall time here, and the extra day covers that difference.
    if (onset < o.start || (o.until && onset > *o.until + std::chrono::hours(24))) return;
    // The onset is a wall time in the old offset: 03:00 with `from` +02:00 is 01:00 UTC.
    transitions.push_back({onset - o.from, o.to});
  };
  for (const auto& o : observances) {
    add(o, o.start);
    for (Wall d : o.dates) add(o, d);
    // The year before is needed because a January time still depends on the last change of the
    // previous year; the year after covers times close to New Year.
    if (o.month)
      for (int y = year - 1; y <= year + 1; ++y)
        if (auto onset = onset_in(o, y)) add(o, *onset);
  }
  // in_force lets the last matching entry win, so it relies on this order.
  std::sort(transitions.begin(), transitions.end(), [](auto& a, auto& b) { return a.utc < b.utc; });

  const auto earliest = std::min_element(observances.begin(), observances.end(),
                                         [](auto& a, auto& b) { return a.start < b.start; });
  auto in_force = [&](Wall utc) {
    // Before the first transition, the offset that the earliest observance changes from applies.
    seconds off = earliest->from;
    for (const auto& t : transitions)
      if (t.utc <= utc) off = t.to;
    return off;
  };
  // Each offset named in the block is a candidate, tried from the largest down. With a change from
  // +03:00 to +02:00 at 04:00, 03:30 fits both and +03:00 is taken. With a change from +02:00 to
  // +03:00 at 03:00, 03:30 fits neither; subtracting the largest offset gives 00:30 UTC, before
  // the change, so the result is +02:00.
  std::vector<seconds> offsets;
  for (const auto& o : observances) offsets.push_back(o.to), offsets.push_back(o.from);
  std::sort(offsets.begin(), offsets.end());
  offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
  // The largest offset that fits is the earlier of two instants.
  for (auto it = offsets.rbegin(); it != offsets.rend(); ++it)
    if (in_force(dt - *it) == *it) return *it;
  // A skipped hour: the offset in force just before the gap.
  return in_force(dt - offsets.back());
}

}  // namespace calendar
