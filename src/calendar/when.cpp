#include "calendar/when.h"

#include <string_view>

#include "calendar/zones.h"
#include "util/text.h"

namespace calendar {

namespace {

using std::chrono::floor;
using std::chrono::milliseconds;
using std::chrono::seconds;

std::optional<int> digits(std::string_view s) {
  int n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return n;
}

// Eight digits "YYYYMMDD" of a real calendar date.
std::optional<date::year_month_day> read_date(std::string_view s) {
  if (s.size() != 8) return std::nullopt;
  auto y = digits(s.substr(0, 4)), m = digits(s.substr(4, 2)), d = digits(s.substr(6, 2));
  if (!y || !m || !d) return std::nullopt;
  date::year_month_day ymd{date::year{*y}, date::month{static_cast<unsigned>(*m)},
                           date::day{static_cast<unsigned>(*d)}};
  if (!ymd.ok()) return std::nullopt;
  return ymd;
}

// "YYYYMMDDTHHMMSS", nothing more.
std::optional<Wall> read_date_time(std::string_view s) {
  if (s.size() != 15 || s[8] != 'T') return std::nullopt;
  auto ymd = read_date(s.substr(0, 8));
  auto h = digits(s.substr(9, 2)), mi = digits(s.substr(11, 2)), se = digits(s.substr(13, 2));
  if (!ymd || !h || !mi || !se || *h > 23 || *mi > 59 || *se > 59) return std::nullopt;
  return Wall{date::local_days{*ymd}} + std::chrono::hours{*h} + std::chrono::minutes{*mi} + seconds{*se};
}

// The system's zone files list a zone's changes up to 2037 only and give
// the rule that follows as a footer the zone library does not read, so a
// later time would keep the last listed offset (winter time for ever). Such
// a time is read at the same wall-clock time of a listed year that falls
// alike (the same weekday on 1 January, leap or not), where the rule in
// force gives the same change days.
constexpr int kLastListedYear = 2037;

Wall in_listed_years(Wall dt) {
  const auto day = floor<date::days>(dt);
  const date::year_month_day ymd{day};
  if (ymd.year() <= date::year{kLastListedYear}) return dt;
  const auto falls = [](date::year y) {
    return std::pair{date::weekday{date::local_days{y / date::January / 1}}, y.is_leap()};
  };
  // Every kind of year occurs within 28 years in a row.
  for (date::year y{kLastListedYear}; y > date::year{kLastListedYear - 28}; --y)
    if (falls(y) == falls(ymd.year()))
      return Wall{date::local_days{y / ymd.month() / ymd.day()}} + (dt - day);
  return dt;
}

// The offset in force before the wall-clock time: the only one for an
// ordinary time, the earlier instant's for a repeated hour, and the one
// before the gap for a skipped hour.
int64_t in_zone(const date::time_zone* zone, Wall dt) {
  auto info = zone->get_info(floor<seconds>(in_listed_years(dt)));
  return (dt.time_since_epoch() - info.first.offset).count();
}

bool representable(const date::year_month_day& ymd) {
  return ymd.ok() && ymd.year() >= date::year{0} && ymd.year() <= date::year{9999};
}

}  // namespace

std::optional<When> parse_when(const Prop& prop) {
  std::string v(util::text::trim(prop.value));
  if (auto value = prop.param("VALUE"); value && util::text::iequals_ascii(*value, "DATE")) {
    if (auto ymd = read_date(std::string_view(v).substr(0, 8))) return When{Date{*ymd}};
    return std::nullopt;
  }
  if (v.empty()) return std::nullopt;
  if (v.size() == 8 && v.find('T') == std::string::npos) {
    if (auto ymd = read_date(v)) return When{Date{*ymd}};
    return std::nullopt;
  }
  bool utc = v.back() == 'Z' || v.back() == 'z';
  while (!v.empty() && (v.back() == 'Z' || v.back() == 'z')) v.pop_back();
  auto dt = read_date_time(v);
  if (!dt) return std::nullopt;
  DateTime out{*dt, utc, std::nullopt};
  if (!utc)
    if (auto tzid = prop.param("TZID")) out.tz = iana(*tzid);
  return When{out};
}

int64_t local_ms(Wall dt) {
  if (const auto* zone = local_zone()) return in_zone(zone, dt);
  return dt.time_since_epoch().count();
}

When When::add(const When& when, Span span) {
  if (const auto* d = std::get_if<Date>(&when.v)) {
    int64_t days = std::chrono::duration_cast<seconds>(span).count() / 86400;
    if (days < 1) days = 1;
    return When{Date{date::year_month_day{date::sys_days{d->ymd} + date::days{days}}}};
  }
  DateTime dt = std::get<DateTime>(when.v);
  dt.dt += span;
  return When{dt};
}

int64_t When::to_ms(const When& when) {
  if (const auto* d = std::get_if<Date>(&when.v)) return local_ms(Wall{date::local_days{d->ymd}});
  const auto& dt = std::get<DateTime>(when.v);
  if (dt.utc) return dt.dt.time_since_epoch().count();
  if (dt.tz)
    if (const auto* zone = find_zone(*dt.tz)) return in_zone(zone, dt.dt);
  return local_ms(dt.dt);
}

nlohmann::json When::google(const When& when) {
  if (const auto* d = std::get_if<Date>(&when.v)) return {{"date", date::format("%Y-%m-%d", date::local_days{d->ymd})}};
  const auto& dt = std::get<DateTime>(when.v);
  auto wall = floor<seconds>(dt.dt);
  if (dt.utc) return {{"dateTime", date::format("%Y-%m-%dT%H:%M:%S", wall) + "Z"}};
  if (dt.tz) return {{"dateTime", date::format("%Y-%m-%dT%H:%M:%S", wall)}, {"timeZone", *dt.tz}};
  date::sys_time<milliseconds> instant{milliseconds{to_ms(when)}};
  if (!representable(date::year_month_day{floor<date::days>(instant)}))
    instant = floor<milliseconds>(std::chrono::system_clock::now());
  return {{"dateTime", date::format("%Y-%m-%dT%H:%M:%SZ", floor<seconds>(instant))}};
}

}  // namespace calendar
