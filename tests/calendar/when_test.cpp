/*
 * Checks how iCalendar dates and times are read, turned into Google's JSON and into milliseconds,
 * and lengthened by a span, and how zone names are resolved. A line goes through parse_prop and
 * parse_when to a When, from which both outputs are made. All-day and floating values depend on
 * the computer's zone, so those tests pin it with PinnedZone. The last test works on the TZ
 * variable itself and has to put it back.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "calendar/when.h"
#include "calendar/zones.h"
#include "pinned_zone.h"

namespace {

using calendar::Date;
using calendar::DateTime;
using calendar::When;
using nlohmann::json;

// Gives nothing both when the line is no property and when its value is no valid time, so the
// tables below do not tell the two apart.
std::optional<When> read(const std::string& line) {
  auto p = calendar::parse_prop(line);
  if (!p) return std::nullopt;
  return calendar::parse_when(*p);
}

TEST(When, Reading) {
  // Needed for values without a zone of their own. Midnight on 10 March in New York is 04:00 UTC,
  // because its clocks went forward the day before.
  PinnedZone zone("America/New_York");
  // A trailing Z wins over TZID: 09:00Z marked Europe/Vilnius stays 09:00 UTC, while 09:00 without
  // the Z is 07:00 UTC. VALUE=DATE drops a time of day that follows the date. On 26 October 03:30
  // in Vilnius happens at 00:30 and 01:30 UTC, and the first is taken; on 30 March it is skipped
  // and the earlier offset of two hours gives 01:30 UTC.
  struct Case {
    const char* line;
    std::optional<json> google;  // nothing: unreadable
    int64_t ms = 0;
  } cases[] = {
      {"DTSTART:20250310", json{{"date", "2025-03-10"}}, utc_ms(2025, 3, 10, 4)},
      {"DTSTART;VALUE=DATE:20250310", json{{"date", "2025-03-10"}}, utc_ms(2025, 3, 10, 4)},
      {"DTSTART;VALUE=DATE:20250310T090000", json{{"date", "2025-03-10"}}, utc_ms(2025, 3, 10, 4)},
      {"DTSTART;value=date:2025031", std::nullopt},
      {"DTSTART:20250230", std::nullopt},
      {"DTSTART:20250310T090000Z", json{{"dateTime", "2025-03-10T09:00:00Z"}}, utc_ms(2025, 3, 10, 9)},
      {"DTSTART;TZID=Europe/Vilnius:20250310T090000Z", json{{"dateTime", "2025-03-10T09:00:00Z"}}, utc_ms(2025, 3, 10, 9)},
      {"DTSTART;TZID=Europe/Vilnius:20250310T090000",
       json{{"dateTime", "2025-03-10T09:00:00"}, {"timeZone", "Europe/Vilnius"}}, utc_ms(2025, 3, 10, 7)},
      {R"(DTSTART;TZID="FLE Standard Time":20250310T090000)",
       json{{"dateTime", "2025-03-10T09:00:00"}, {"timeZone", "Europe/Vilnius"}}, utc_ms(2025, 3, 10, 7)},
      {"DTSTART;TZID=fle standard time:20250310T090000",
       json{{"dateTime", "2025-03-10T09:00:00"}, {"timeZone", "Europe/Vilnius"}}, utc_ms(2025, 3, 10, 7)},
      {"DTSTART;TZID=/vendor/20070129_1/Europe/Vilnius:20250310T090000",
       json{{"dateTime", "2025-03-10T09:00:00"}, {"timeZone", "Europe/Vilnius"}}, utc_ms(2025, 3, 10, 7)},
      // Not a zone: floating, read in New York (UTC-4 after its clock change on 9 March).
      {"DTSTART;TZID=Mars/Olympus:20250310T090000", json{{"dateTime", "2025-03-10T13:00:00Z"}}, utc_ms(2025, 3, 10, 13)},
      {"DTSTART;TZID=../../etc/passwd:20250310T090000", json{{"dateTime", "2025-03-10T13:00:00Z"}},
       utc_ms(2025, 3, 10, 13)},
      {"DTSTART:20250310T0900", std::nullopt},
      {"DTSTART:20250310T090000.000Z", std::nullopt},
      {"DTSTART:20250310T250000", std::nullopt},
      {"DTSTART:20250310t090000", std::nullopt},
      {"DTSTART:", std::nullopt},
      // A repeated hour gives the earlier instant.
      {"DTSTART;TZID=Europe/Vilnius:20251026T033000",
       json{{"dateTime", "2025-10-26T03:30:00"}, {"timeZone", "Europe/Vilnius"}}, utc_ms(2025, 10, 26, 0, 30)},
      // A skipped hour takes the offset before the gap, whatever the computer's zone.
      {"DTSTART;TZID=Europe/Vilnius:20250330T033000",
       json{{"dateTime", "2025-03-30T03:30:00"}, {"timeZone", "Europe/Vilnius"}}, utc_ms(2025, 3, 30, 1, 30)},
      // Past the years the zone files list, the zone's rule still holds.
      {"DTSTART;TZID=Europe/Vilnius:20990715T090000",
       json{{"dateTime", "2099-07-15T09:00:00"}, {"timeZone", "Europe/Vilnius"}}, utc_ms(2099, 7, 15, 6)},
      {"DTSTART;TZID=Europe/Vilnius:20990115T090000",
       json{{"dateTime", "2099-01-15T09:00:00"}, {"timeZone", "Europe/Vilnius"}}, utc_ms(2099, 1, 15, 7)},
      {"DTSTART;TZID=Europe/Vilnius:20990329T033000",
       json{{"dateTime", "2099-03-29T03:30:00"}, {"timeZone", "Europe/Vilnius"}}, utc_ms(2099, 3, 29, 1, 30)},
      {"DTSTART;TZID=Europe/Vilnius:20990329T050000",
       json{{"dateTime", "2099-03-29T05:00:00"}, {"timeZone", "Europe/Vilnius"}}, utc_ms(2099, 3, 29, 2)},
      {"DTSTART;TZID=Europe/Vilnius:24000715T090000",
       json{{"dateTime", "2400-07-15T09:00:00"}, {"timeZone", "Europe/Vilnius"}}, utc_ms(2400, 7, 15, 6)},
      {"DTSTART:20500715T090000", json{{"dateTime", "2050-07-15T13:00:00Z"}}, utc_ms(2050, 7, 15, 13)},
  };
  for (const auto& c : cases) {
    auto w = read(c.line);
    // An ASSERT, because the lines after it read both optionals; past it they are either both set
    // or both empty.
    ASSERT_EQ(w.has_value(), c.google.has_value()) << c.line;
    if (!w) continue;
    // The two outputs are checked apart because the JSON keeps the local clock and the zone's
    // name, while milliseconds need the offset worked out. In July 2099 the JSON still says 09:00
    // while the instant is 06:00 UTC.
    EXPECT_EQ(When::google(*w), *c.google) << c.line;
    EXPECT_EQ(When::to_ms(*w), c.ms) << c.line;
  }
}

TEST(When, FloatingTimesInTheComputersZone) {
  // The skipped 02:30 in New York takes the winter offset of five hours, giving 07:30 UTC. The
  // repeated 01:30 on 2 November takes the summer offset of four, giving 05:30 UTC. The all-day 30
  // March in Vilnius begins before that night's change, so its midnight is 22:00 UTC the day
  // before.
  struct Case {
    const char* zone;
    const char* line;
    int64_t ms;
  } cases[] = {
      {"Europe/Vilnius", "DTSTART:20250310T090000", utc_ms(2025, 3, 10, 7)},
      {"America/New_York", "DTSTART:20250310T090000", utc_ms(2025, 3, 10, 13)},
      // Skipped hours: 03:30 in Vilnius on 30 March, 02:30 in New York on 9 March.
      {"Europe/Vilnius", "DTSTART:20250330T033000", utc_ms(2025, 3, 30, 1, 30)},
      {"America/New_York", "DTSTART:20250309T023000", utc_ms(2025, 3, 9, 7, 30)},
      // Repeated hours: the earlier instant.
      {"Europe/Vilnius", "DTSTART:20251026T033000", utc_ms(2025, 10, 26, 0, 30)},
      {"America/New_York", "DTSTART:20251102T013000", utc_ms(2025, 11, 2, 5, 30)},
      {"Europe/Vilnius", "DTSTART;VALUE=DATE:20250330", utc_ms(2025, 3, 29, 22)},
  };
  for (const auto& c : cases) {
    // Must outlive both the reading and the conversion, since either may consult the computer's
    // zone.
    PinnedZone zone(c.zone);
    auto w = read(c.line);
    ASSERT_TRUE(w) << c.line;
    EXPECT_EQ(When::to_ms(*w), c.ms) << c.zone << " " << c.line;
  }
}

TEST(When, Adding) {
  using namespace std::chrono;
  When day{Date{date::year{2025} / 3 / 10}};
  // A date moves by whole days and by at least one. 73 hours are three days with the odd hour
  // dropped, while 90 minutes, zero and minus 48 hours all give the next day. The end date of an
  // all-day event is exclusive, so one day is the shortest that covers anything.
  struct Case {
    calendar::Span span;
    date::year_month_day expected;
  } cases[] = {
      {minutes{90}, date::year{2025} / 3 / 11},
      {hours{73}, date::year{2025} / 3 / 13},
      {seconds{0}, date::year{2025} / 3 / 11},
      {hours{-48}, date::year{2025} / 3 / 11},
      {days{30}, date::year{2025} / 4 / 9},
  };
  for (const auto& c : cases) EXPECT_EQ(When::add(day, c.span), (When{Date{c.expected}})) << c.span.count();

  auto zoned = read("DTSTART;TZID=Europe/Vilnius:20250310T090000");
  ASSERT_TRUE(zoned);
  // The sum stays in its zone instead of turning into UTC: 10:00 in Vilnius, which is 08:00 UTC.
  When later = When::add(*zoned, hours{1});
  const auto& dt = std::get<DateTime>(later.v);
  EXPECT_FALSE(dt.utc);
  EXPECT_EQ(dt.tz, "Europe/Vilnius");
  EXPECT_EQ(When::to_ms(later), utc_ms(2025, 3, 10, 8));
}

TEST(Zones, Names) {
  // IANA names must match in letter case, whereas the Windows names are also found in lower case,
  // as the reading test shows. Quotes and outer blanks are removed, but a doubled blank inside a
  // name is not mended. A vendor path is cut down to the zone at its end.
  struct Case {
    const char* tzid;
    std::optional<std::string> zone;
  } cases[] = {
      {"Europe/Vilnius", "Europe/Vilnius"},
      {" \"Europe/Vilnius\" ", "Europe/Vilnius"},
      {"europe/vilnius", std::nullopt},
      {"/softwarestudio.org/Olson_20011030_5/America/New_York", "America/New_York"},
      {"Pacific Standard Time", "America/Los_Angeles"},
      {"Coordinated Universal Time", "UTC"},
      {"FLE Standard Time ", "Europe/Vilnius"},
      {"FLE  Standard Time", std::nullopt},
      {"Custom Zone 1", std::nullopt},
      {"../../../etc/localtime", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(calendar::iana(c.tzid), c.zone) << c.tzid;
}

TEST(Zones, TheTzVariableNamesTheComputersZone) {
  const char* saved = std::getenv("TZ");
  // Copied at once, because the pointer from getenv may no longer be valid after the setenv calls
  // below.
  const std::string before = saved ? saved : "";
  struct Case {
    // Unset and empty are separate cases, though neither names a zone. A leading colon and a full
    // zoneinfo path are both accepted.
    const char* tz;  // nullptr: unset
    const char* zone;
  } cases[] = {
      {"Europe/Vilnius", "Europe/Vilnius"},
      {":America/New_York", "America/New_York"},
      {"/usr/share/zoneinfo/Asia/Tokyo", "Asia/Tokyo"},
      {"Mars/Olympus", nullptr},
      {"", nullptr},
      {nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tz ? c.tz : "(unset)");
    if (c.tz) ::setenv("TZ", c.tz, 1);
    else ::unsetenv("TZ");
    const auto* zone = calendar::tz_variable_zone();
    // A missing zone is compared as empty text, so nullptr in the table means that none may be
    // found.
    EXPECT_EQ(zone ? std::string(zone->name()) : std::string(), c.zone ? c.zone : "");
  }
  // The checks in the loop are EXPECTs, which do not leave the function, so a failed case still
  // gets here and later tests see the old value. An unset variable is unset again rather than left
  // empty.
  if (saved) ::setenv("TZ", before.c_str(), 1);
  else ::unsetenv("TZ");
}

}  // namespace
