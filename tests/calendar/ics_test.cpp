/*
 * Feeds invitation text, from fixture files or built in place, to the calendar parser and compares
 * the fields, raw lines and instants that come back. Small wrappers supply the VCALENDAR and
 * VEVENT lines, so a case spells out just the properties it is about, and must_parse turns a
 * refused text into a recorded failure instead of a crash. Times are compared as UTC milliseconds.
 * Floating and all-day times depend on the computer's zone, so a PinnedZone has to be alive before
 * such text is parsed and until its instants are read.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "calendar/ics.h"
#include "mime/charset.h"
#include "pinned_zone.h"
#include "support/source_dir.h"

namespace {

using calendar::Attendee;
using calendar::Invite;
using calendar::When;

// A file that can't be opened gives an empty string, which the parser refuses, so a missing
// fixture shows up as a must_parse failure with empty text.
std::string fixture(const char* name) {
  // Binary mode keeps the fixture's CR and LF bytes as they are on disk; text mode could translate
  // them on some platforms and hide what the line-end handling does.
  std::ifstream in(testing_support::source_dir() / "tests/fixtures/calendar" / name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// One event around the given lines; CRLF line ends.
std::string event(const std::string& lines, const std::string& start = "DTSTART:20250310T090000Z\r\n") {
  // The start goes in before the other lines, and both must bring their own CRLF, or END:VEVENT
  // would run into the last property.
  return "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:u-1\r\n" + start + lines + "END:VEVENT\r\nEND:VCALENDAR\r\n";
}

// EXPECT rather than ASSERT, because ASSERT can't be used in a function that returns a value.
// After a failure the caller goes on with a default Invite, so its later checks fail too but
// nothing reads an empty optional.
Invite must_parse(const std::string& text) {
  auto inv = calendar::parse(text);
  EXPECT_TRUE(inv.has_value()) << text;
  return inv.value_or(Invite{});
}

// The parameter is the name of the zone the computer is made to use.
class Fixtures : public ::testing::TestWithParam<const char*> {};

TEST_P(Fixtures, CommonShapesReadTheSameUnderAnyComputerZone) {
  // Held as a local for the whole test, since the floating and all-day checks at the end need the
  // same zone for parsing and for to_ms.
  PinnedZone zone(GetParam());

  Invite a = must_parse(fixture("iana_alarm.ics"));
  EXPECT_EQ(a.method, "REQUEST");
  EXPECT_EQ(a.uid, "3k1v9q@example.com");
  EXPECT_EQ(a.summary, "Ketvirčio planavimas");
  EXPECT_EQ(a.location, "Vilnius, Gedimino pr. 1");
  // The event's own text, not the alarm's; the fold joins "Pra" and "šome".
  EXPECT_EQ(a.description,
            "Darbotvarkė:\n1. Planas\n2. Biudžetas, terminai; rizikos. Prašome peržiūrėti dokumentą prieš "
            "susitikimą.");
  EXPECT_EQ(a.organizer, "ruta@example.lt");
  EXPECT_EQ(a.organizer_name, "Rūta Petraitė");
  EXPECT_EQ(a.attendees, (std::vector<Attendee>{{"ona@example.lt", "ona@example.lt", "NEEDS-ACTION"},
                                                {"ruta@example.lt", "Rūta Petraitė", "ACCEPTED"}}));
  EXPECT_EQ(a.status, "CONFIRMED");
  // Vilnius is still at UTC+2 on 10 March (summer time starts on the 30th), so 09:00 there is
  // 07:00 UTC under either computer zone.
  EXPECT_EQ(When::to_ms(a.start), utc_ms(2025, 3, 10, 7));
  EXPECT_EQ(When::to_ms(a.end), utc_ms(2025, 3, 10, 8));
  // These are whole property lines with their parameters, not decoded values, and the organizer's
  // line is kept along with the times.
  EXPECT_EQ(a.time_lines, (std::vector<std::string>{"DTSTART;TZID=Europe/Vilnius:20250310T090000",
                                                    "DTEND;TZID=Europe/Vilnius:20250310T100000",
                                                    "ORGANIZER;CN=Rūta Petraitė:mailto:ruta@example.lt"}));
  EXPECT_TRUE(a.timezones.empty());

  Invite b = must_parse(fixture("windows_vtimezone_cr.ics"));
  EXPECT_EQ(b.method, "REQUEST");
  EXPECT_EQ(b.sequence, 2);
  EXPECT_EQ(b.summary, "Savaitinis");
  EXPECT_EQ(b.organizer, "jonas@example.com");
  EXPECT_EQ(b.organizer_name, "Jonaitis, Jonas");
  EXPECT_EQ(b.attendees, (std::vector<Attendee>{{"ona@example.lt", "Ona Onaitė", "NEEDS-ACTION"}}));
  EXPECT_EQ(When::to_ms(b.start), utc_ms(2025, 3, 10, 8));
  EXPECT_EQ(When::to_ms(b.end), utc_ms(2025, 3, 10, 8, 30));
  // The Google form keeps the wall clock and names the zone: 10:00 in Vilnius, the same instant as
  // the 08:00 UTC checked above. A recurring event needs the zone name to stay at 10:00 across
  // clock changes.
  EXPECT_EQ(When::google(b.start), (nlohmann::json{{"dateTime", "2025-03-10T10:00:00"}, {"timeZone", "Europe/Vilnius"}}));
  EXPECT_EQ(b.recurrence, (std::vector<std::string>{"RRULE:FREQ=WEEKLY;UNTIL=20250428T070000Z;INTERVAL=1;BYDAY=MO;WKST=MO",
                                                    "EXDATE;TZID=Europe/Vilnius:20250317T100000"}));
  // ASSERT, because the next lines index the first block.
  ASSERT_EQ(b.timezones.size(), 1u);
  // The block keeps the sender's own zone name even though the event's times above carry
  // Europe/Vilnius. The 37 characters are 17 for the BEGIN line with its CRLF and 20 of the TZID
  // line.
  EXPECT_EQ(b.timezones[0].substr(0, 37), "BEGIN:VTIMEZONE\r\nTZID:FLE Standard Ti");
  EXPECT_TRUE(b.timezones[0].ends_with("END:DAYLIGHT\r\nEND:VTIMEZONE"));
  // Fourteen breaks make fifteen lines: the block is joined with CRLF between lines and has none
  // after the last.
  EXPECT_EQ(std::count(b.timezones[0].begin(), b.timezones[0].end(), '\n'), 14);

  // Floating and all-day times are the computer's own.
  Invite f = must_parse(event("DTEND;VALUE=DATE:20250312\r\n", "DTSTART;VALUE=DATE:20250310\r\n"));
  Invite g = must_parse(event("", "DTSTART:20250310T090000\r\n"));
  // Hours ahead of UTC on 10 March 2025: Vilnius is still on winter time, New York has been on
  // summer time since the 9th. Any other zone name would get -4 here, so a zone added to the suite
  // needs its own offset.
  int64_t offset_h = std::string_view(GetParam()) == "Europe/Vilnius" ? 2 : -4;
  // An all-day start is local midnight: 22:00 UTC on the 9th for Vilnius, 04:00 UTC on the 10th
  // for New York.
  EXPECT_EQ(When::to_ms(f.start), utc_ms(2025, 3, 10, 0) - offset_h * 3600000);
  // The end date is the midnight that opens the 12th, so the event covers the 10th and 11th.
  EXPECT_EQ(When::to_ms(f.end), utc_ms(2025, 3, 12, 0) - offset_h * 3600000);
  EXPECT_EQ(When::to_ms(g.start), utc_ms(2025, 3, 10, 9) - offset_h * 3600000);
  // With neither DTEND nor DURATION, a timed event lasts one hour.
  EXPECT_EQ(When::to_ms(g.end), When::to_ms(g.start) + 3600000);
}

// One zone lies east of UTC and one west, so a wrong sign in the offset can't pass in both.
INSTANTIATE_TEST_SUITE_P(Zones, Fixtures, ::testing::Values("Europe/Vilnius", "America/New_York"));

// Unfolding removes the line break and exactly one blank: "one", then two spaces and "two", gives
// "one two", while a single tab before "three" leaves no gap. A first line that starts with a
// blank has nothing to continue, so it must not swallow the BEGIN:VEVENT after it. The cases have
// no VCALENDAR around them, which the parser accepts.
TEST(Parse, LineEndsAndFolding) {
  struct Case {
    const char* what;
    std::string text;
    std::string description;
  } cases[] = {
      {"CR only", "BEGIN:VEVENT\rUID:u\rDTSTART:20250310T090000Z\rDESCRIPTION:a\rEND:VEVENT\r", "a"},
      {"mixed ends", "BEGIN:VEVENT\nUID:u\r\nDTSTART:20250310T090000Z\rDESCRIPTION:a\nEND:VEVENT", "a"},
      {"space and tab continuations",
       "BEGIN:VEVENT\r\nUID:u\r\nDTSTART:20250310T090000Z\r\nDESCRIPTION:one\r\n  two\r\n\tthree\r\nEND:VEVENT\r\n",
       "one twothree"},
      {"empty line inside a fold",
       "BEGIN:VEVENT\r\nUID:u\r\nDTSTART:20250310T090000Z\r\nDESCRIPTION:ab\r\n\r\n cd\r\nEND:VEVENT\r\n", "abcd"},
      {"blank-led first line stays a line", " DESCRIPTION:x\r\nBEGIN:VEVENT\r\nUID:u\r\nDTSTART:20250310T090000Z\r\nEND:VEVENT",
       ""},
  };
  for (const auto& c : cases) {
    auto inv = calendar::parse(c.text);
    ASSERT_TRUE(inv) << c.what;
    EXPECT_EQ(inv->description, c.description) << c.what;
  }
}

// Folded inside a two-byte letter, the line is joined before the bytes are
// read as text, so the letter comes through whole.
TEST(Parse, AFoldInsideALetterIsJoinedAsOctets) {
  const std::string letters = "ąčęėįšųūž";
  // Each letter takes two bytes in UTF-8, so the odd cuts 1, 3, up to 17 fall in the middle of a
  // letter, once for each of the nine.
  for (size_t cut = 1; cut < letters.size(); cut += 2) {
    const std::string bytes = "BEGIN:VEVENT\r\nUID:u\r\nDTSTART:20250310T090000Z\r\nSUMMARY:" + letters.substr(0, cut) +
                              "\r\n " + letters.substr(cut) + "\r\nEND:VEVENT\r\n";
    auto inv = calendar::parse(mime::decode_text(calendar::unfold_lines(bytes), "utf-8"));
    ASSERT_TRUE(inv) << cut;
    EXPECT_EQ(inv->summary, letters) << cut;
  }
}

// Property and parameter names are upper-cased, so lookups can use one spelling; values keep their
// case.
TEST(Parse, PropertyLines) {
  auto p = calendar::parse_prop("dtstart;tzid=Europe/Vilnius:20250310T100000");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->name, "DTSTART");
  EXPECT_EQ(p->param("TZID"), "Europe/Vilnius");

  // Inside quotes the colon and the semicolon are plain text, so the value starts at the colon
  // after CHAIR. The piece without "=" is dropped, and blanks around "=" are trimmed.
  p = calendar::parse_prop(R"(ATTENDEE;CN="Ona: vadovė; komanda";junk;ROLE = CHAIR:mailto:ona@x.lt)");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->params, (decltype(p->params){{"CN", "Ona: vadovė; komanda"}, {"ROLE", "CHAIR"}}));
  EXPECT_EQ(p->value, "mailto:ona@x.lt");

  // The quote never closes, so the colon counts as quoted text and no separator is left: the line
  // is refused, not split at a guess.
  EXPECT_FALSE(calendar::parse_prop(R"(X-NOTE;CN="a:b)"));
  EXPECT_FALSE(calendar::parse_prop("NO COLON HERE"));
}

// The last METHOD outside the event wins and is upper-cased. One inside the VEVENT doesn't count,
// and without any the result is PUBLISH.
TEST(Parse, Method) {
  struct Case {
    std::string text;
    const char* method;
  } cases[] = {
      {"METHOD:request\r\n" + event(""), "REQUEST"},
      {"METHOD:PUBLISH\r\nMETHOD:cancel\r\n" + event(""), "CANCEL"},
      {event("METHOD:CANCEL\r\n"), "PUBLISH"},
      {event(""), "PUBLISH"},
  };
  for (const auto& c : cases) EXPECT_EQ(must_parse(c.text).method, c.method) << c.text;
}

// An event without RECURRENCE-ID is the series itself and wins even when it comes after an
// occurrence. If there are only occurrences, the first one is taken.
TEST(Parse, ChoosingTheEvent) {
  const std::string master = "BEGIN:VEVENT\r\nUID:m\r\nSUMMARY:master\r\nDTSTART:20250310T090000Z\r\nEND:VEVENT\r\n";
  const std::string moved =
      "BEGIN:VEVENT\r\nUID:m\r\nSUMMARY:moved\r\nRECURRENCE-ID:20250317T090000Z\r\nDTSTART:20250318T090000Z\r\n"
      "END:VEVENT\r\n";
  // replace edits in place, so it works on a copy; the first "moved" in the text is the one in
  // SUMMARY.
  const std::string moved2 = std::string(moved).replace(moved.find("moved"), 5, "moved2");
  EXPECT_EQ(must_parse(moved + master).summary, "master");
  EXPECT_EQ(must_parse(moved + moved2).summary, "moved");
  // For an occurrence the RECURRENCE-ID line is kept too, as it tells which date was moved.
  EXPECT_EQ(must_parse(moved + moved2).time_lines,
            (std::vector<std::string>{"RECURRENCE-ID:20250317T090000Z", "DTSTART:20250318T090000Z"}));

  // In the "no UID" and "unreadable start" cases a good event follows, yet the result is empty:
  // once an event is chosen, its failure is final and the parser doesn't fall back to the next.
  struct Case {
    const char* what;
    std::string text;
  } nothing[] = {
      {"no END:VEVENT", "BEGIN:VEVENT\r\nUID:u\r\nDTSTART:20250310T090000Z\r\n"},
      {"no UID", "BEGIN:VEVENT\r\nDTSTART:20250310T090000Z\r\nEND:VEVENT\r\n" + master},
      {"unreadable start", "BEGIN:VEVENT\r\nUID:u\r\nDTSTART:20250310T0900\r\nEND:VEVENT\r\n" + master},
      {"no DTSTART", "BEGIN:VEVENT\r\nUID:u\r\nEND:VEVENT\r\n"},
      {"empty", ""},
  };
  for (const auto& c : nothing) EXPECT_FALSE(calendar::parse(c.text)) << c.what;
  // An unfinished event is dropped when the next one begins.
  EXPECT_EQ(must_parse("BEGIN:VEVENT\r\nUID:x\r\nSUMMARY:lost\r\n" + master).summary, "master");
}

// A readable DTEND wins over DURATION, and an unreadable one gives way to it: garbage with PT10M
// yields 10 minutes. A duration that can't be read, or one too large such as the 17-digit week
// count, falls back to the default of one hour. A bare P or PT is read as zero, and a minus sign
// is ignored. All-day events count in whole days with a minimum of one, so PT2H gives 1440 minutes
// and P3DT1H gives three days.
TEST(Parse, EndFromDurationOrDefault) {
  using namespace std::chrono;
  struct Case {
    std::string lines;
    std::string start;
    int64_t end_minus_start_min;
  } cases[] = {
      {"DURATION:PT1H30M\r\n", "DTSTART:20250310T090000Z\r\n", 90},
      {"DURATION:P1DT12H\r\n", "DTSTART:20250310T090000Z\r\n", 36 * 60},
      {"DURATION:P1W\r\n", "DTSTART:20250310T090000Z\r\n", 7 * 24 * 60},
      {"DURATION:PT2D\r\n", "DTSTART:20250310T090000Z\r\n", 2 * 24 * 60},
      {"DURATION:-PT15M\r\n", "DTSTART:20250310T090000Z\r\n", 15},
      {"DURATION:PT\r\n", "DTSTART:20250310T090000Z\r\n", 0},
      {"DURATION:P\r\n", "DTSTART:20250310T090000Z\r\n", 0},
      {"DURATION:PT1H5\r\n", "DTSTART:20250310T090000Z\r\n", 60},
      {"DURATION:P1M\r\n", "DTSTART:20250310T090000Z\r\n", 60},
      {"DURATION:P1H\r\n", "DTSTART:20250310T090000Z\r\n", 60},
      {"DURATION:PT1.5H\r\n", "DTSTART:20250310T090000Z\r\n", 60},
      {"DURATION:pt1h\r\n", "DTSTART:20250310T090000Z\r\n", 60},
      {"DURATION:PTH\r\n", "DTSTART:20250310T090000Z\r\n", 60},
      {"DURATION:P99999999999999999W\r\n", "DTSTART:20250310T090000Z\r\n", 60},
      {"DTEND:garbage\r\nDURATION:PT10M\r\n", "DTSTART:20250310T090000Z\r\n", 10},
      {"DTEND:20250310T093000Z\r\nDURATION:PT10M\r\n", "DTSTART:20250310T090000Z\r\n", 30},
      {"", "DTSTART;VALUE=DATE:20250310\r\n", 24 * 60},
      {"DURATION:PT2H\r\n", "DTSTART;VALUE=DATE:20250310\r\n", 24 * 60},
      {"DURATION:P3DT1H\r\n", "DTSTART;VALUE=DATE:20250310\r\n", 3 * 24 * 60},
  };
  // UTC has no clock changes, so an all-day span is exactly 1440 minutes per day.
  PinnedZone zone("UTC");
  for (const auto& c : cases) {
    Invite inv = must_parse(event(c.lines, c.start));
    EXPECT_EQ((When::to_ms(inv.end) - When::to_ms(inv.start)) / 60000, c.end_minus_start_min) << c.lines;
  }
}

TEST(Parse, ScalarValues) {
  // Blanks and a sign are accepted, but any other stray character makes the whole value 0. Both
  // ends of the 64-bit range are kept, and one past the top gives 0 rather than wrapping round.
  struct Seq {
    const char* value;
    int64_t expected;
  } seqs[] = {{" 3 ", 3}, {"+3", 3}, {"-1", -1}, {"3a", 0}, {"", 0}, {"-", 0},
              {"9223372036854775807", INT64_MAX}, {"-9223372036854775808", INT64_MIN}, {"9223372036854775808", 0}};
  for (const auto& s : seqs)
    EXPECT_EQ(must_parse(event("SEQUENCE:" + std::string(s.value) + "\r\n")).sequence, s.expected) << s.value;

  // Both \n and \N become a line break. A backslash before any other character yields that
  // character, and one at the very end is dropped.
  struct Text {
    const char* in;
    const char* out;
  } texts[] = {{R"(a\,b\;c\\d)", "a,b;c\\d"}, {R"(x\ny\Nz)", "x\ny\nz"}, {"end\\", "end"}, {R"(\q)", "q"}};
  for (const auto& t : texts) EXPECT_EQ(calendar::unescape(t.in), t.out) << t.in;

  // An attendee whose value is no mailto address, such as the room, is left out. Addresses are
  // lower-cased, a missing CN leaves the name empty, and a missing PARTSTAT reads as NEEDS-ACTION.
  Invite inv = must_parse(event("ATTENDEE;PARTSTAT=accepted:MAILTO:ONA@X.LT\r\n"
                                "ATTENDEE:mailto:Jonas@Y.lt\r\n"
                                "ATTENDEE;CN=Room:conference-room\r\n"
                                "STATUS: cancelled \r\n"));
  EXPECT_EQ(inv.attendees,
            (std::vector<Attendee>{{"ona@x.lt", "", "ACCEPTED"}, {"jonas@y.lt", "", "NEEDS-ACTION"}}));
  EXPECT_EQ(inv.status, "CANCELLED");
  EXPECT_EQ(calendar::mailto("  MailTo: Ona@Example.LT "), "ona@example.lt");
}

// A Windows zone name becomes its IANA name, and VALUE=DATE-TIME goes because it is the default
// type. VALUE=DATE must stay, or the date would be read as a time; a zone nobody knows is passed
// on as written.
TEST(Parse, RecurrenceZonesRewritten) {
  struct Case {
    const char* line;
    const char* expected;
  } cases[] = {
      {R"(EXDATE;VALUE=DATE-TIME;TZID="FLE Standard Time":20250317T100000)", "EXDATE;TZID=Europe/Vilnius:20250317T100000"},
      {"EXDATE;TZID=Europe/Vilnius:20250317T100000", "EXDATE;TZID=Europe/Vilnius:20250317T100000"},
      {"EXDATE;VALUE=DATE:20250317", "EXDATE;VALUE=DATE:20250317"},
      {"RDATE;TZID=Mars/Olympus:20250317T100000", "RDATE;TZID=Mars/Olympus:20250317T100000"},
      {"RRULE:FREQ=DAILY;COUNT=3", "RRULE:FREQ=DAILY;COUNT=3"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(must_parse(event(std::string(c.line) + "\r\n")).recurrence, std::vector<std::string>{c.expected}) << c.line;
}

TEST(Parse, TimezoneBlocks) {
  // Neither block ends in CRLF, because the parser returns blocks without one and they are
  // compared whole. The nested STANDARD part must not end the block early.
  const std::string tz1 = "BEGIN:VTIMEZONE\r\nTZID:A\r\nBEGIN:STANDARD\r\nTZOFFSETTO:+0200\r\nEND:STANDARD\r\nEND:VTIMEZONE";
  const std::string tz2 = "BEGIN:VTIMEZONE\r\nTZID:B\r\nEND:VTIMEZONE";
  // substr(17) drops the "BEGIN:VCALENDAR" line, 15 characters and its CRLF, which is already
  // written before the zones.
  Invite inv = must_parse("BEGIN:VCALENDAR\r\n" + tz1 + "\r\n" + tz2 + "\r\n" + event("").substr(17));
  EXPECT_EQ(inv.timezones, (std::vector<std::string>{tz1, tz2}));
  // An unterminated block swallows the rest, the event included.
  EXPECT_FALSE(calendar::parse("BEGIN:VTIMEZONE\r\nTZID:A\r\n" + event("")));
}

}  // namespace

namespace {

// The North American rules (second Sunday of March, first of November) and
// the European ones (last Sundays of March and October), as mail programs
// send them for names that no zone table knows.
const std::string kEastern =
    "BEGIN:VTIMEZONE\r\nTZID:(UTC-05:00) Eastern Time (US & Canada)\r\n"
    "BEGIN:STANDARD\r\nDTSTART:16011104T020000\r\nRRULE:FREQ=YEARLY;BYDAY=1SU;BYMONTH=11\r\n"
    "TZOFFSETFROM:-0400\r\nTZOFFSETTO:-0500\r\nEND:STANDARD\r\n"
    "BEGIN:DAYLIGHT\r\nDTSTART:16010311T020000\r\nRRULE:FREQ=YEARLY;BYDAY=2SU;BYMONTH=3\r\n"
    "TZOFFSETFROM:-0500\r\nTZOFFSETTO:-0400\r\nEND:DAYLIGHT\r\nEND:VTIMEZONE";
// Here DAYLIGHT comes first, while the Eastern block starts with STANDARD, so the result can't
// depend on their order. Each DTSTART is a wall clock in the offset before the change: 03:00 at
// +0200 and 04:00 at +0300 are both 01:00 UTC.
const std::string kBaltic =
    "BEGIN:VTIMEZONE\r\nTZID:Mūsų biuras\r\n"
    "BEGIN:DAYLIGHT\r\nDTSTART:19700329T030000\r\nRRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\r\n"
    "TZOFFSETFROM:+0200\r\nTZOFFSETTO:+0300\r\nEND:DAYLIGHT\r\n"
    "BEGIN:STANDARD\r\nDTSTART:19701025T040000\r\nRRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\r\n"
    "TZOFFSETFROM:+0300\r\nTZOFFSETTO:+0200\r\nEND:STANDARD\r\nEND:VTIMEZONE";
// There is no RRULE and both offsets are equal, so +0530 holds all year: 09:00 is 03:30 UTC.
const std::string kFixed = "BEGIN:VTIMEZONE\r\nTZID:Be vasaros laiko\r\nBEGIN:STANDARD\r\nDTSTART:19700101T000000\r\n"
                           "TZOFFSETFROM:+0530\r\nTZOFFSETTO:+0530\r\nEND:STANDARD\r\nEND:VTIMEZONE";

// All three blocks are present in each text, so the right one has to be found by its TZID. The
// start must end with CRLF.
std::string with_zones(const std::string& start) {
  return "BEGIN:VCALENDAR\r\n" + kEastern + "\r\n" + kBaltic + "\r\n" + kFixed +
         "\r\nBEGIN:VEVENT\r\nUID:u-1\r\n" + start + "END:VEVENT\r\nEND:VCALENDAR\r\n";
}

}  // namespace

TEST(Parse, ZonesThatExistOnlyInTheInvitationFollowTheirOwnRules) {
  PinnedZone zone("Asia/Tokyo");  // far from every case: a floating reading would show
  struct Case {
    const char* name;
    std::string dtstart;
    int64_t want;
  };
  // On 2 November 01:30 happens twice, at 05:30 UTC (-4) and 06:30 UTC (-5), and the first is
  // wanted. On 9 March 02:30 doesn't exist; read with the -5 from before the gap it is 07:30 UTC,
  // which clocks show as 03:30.
  const Case cases[] = {
      {"summer, daylight time", "DTSTART;TZID=\"(UTC-05:00) Eastern Time (US & Canada)\":20250715T090000",
       utc_ms(2025, 7, 15, 13)},
      {"winter, standard time", "DTSTART;TZID=\"(UTC-05:00) Eastern Time (US & Canada)\":20250115T090000",
       utc_ms(2025, 1, 15, 14)},
      {"the hour repeated in November: the earlier instant",
       "DTSTART;TZID=\"(UTC-05:00) Eastern Time (US & Canada)\":20251102T013000", utc_ms(2025, 11, 2, 5, 30)},
      {"the hour skipped in March: the offset before the gap",
       "DTSTART;TZID=\"(UTC-05:00) Eastern Time (US & Canada)\":20250309T023000", utc_ms(2025, 3, 9, 7, 30)},
      {"last Sunday of March, the day after", "DTSTART;TZID=Mūsų biuras:20250331T090000", utc_ms(2025, 3, 31, 6)},
      {"last Sunday of March, the day before", "DTSTART;TZID=Mūsų biuras:20250329T090000", utc_ms(2025, 3, 29, 7)},
      {"last Sunday of October passed", "DTSTART;TZID=Mūsų biuras:20251027T090000", utc_ms(2025, 10, 27, 7)},
      {"a fixed offset", "DTSTART;TZID=\"Be vasaros laiko\":20250310T090000", utc_ms(2025, 3, 10, 3, 30)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Invite inv = must_parse(with_zones(c.dtstart + "\r\n"));
    EXPECT_EQ(When::to_ms(inv.start), c.want);
    EXPECT_EQ(When::to_ms(inv.end), c.want + 3'600'000);  // the default hour keeps the same reading
    // Google can't resolve a zone defined only in the invitation, so the time is sent as a UTC
    // instant, ending in Z, rather than with a zone name.
    EXPECT_EQ(When::google(inv.start)["dateTime"].get<std::string>().back(), 'Z');
  }
  // A name with no block of its own still floats, and a known zone stays bound to its name.
  Invite floating = must_parse(with_zones("DTSTART;TZID=Niekur:20250310T090000\r\n"));
  // Floating means Tokyo here: 09:00 at UTC+9 is midnight UTC.
  EXPECT_EQ(When::to_ms(floating.start), utc_ms(2025, 3, 10, 0));
  Invite known = must_parse(with_zones("DTSTART;TZID=Europe/Vilnius:20250310T090000\r\n"));
  EXPECT_EQ(When::google(known.start)["timeZone"], "Europe/Vilnius");
}

TEST(Parse, AnOccurrenceIsToldApartFromItsSeries) {
  Invite series = must_parse(event("RRULE:FREQ=WEEKLY\r\nSEQUENCE:2\r\nDTSTAMP:20250301T120000Z\r\n"));
  EXPECT_FALSE(series.recurrence_id);
  // An empty key stands for the series as a whole, so it can't collide with an occurrence, whose
  // key is a number.
  EXPECT_EQ(series.occurrence_key(), "");
  EXPECT_EQ(series.sequence, 2);
  EXPECT_EQ(series.dtstamp_ms, utc_ms(2025, 3, 1, 12));
  // Only the occurrence is sent: its original start is its key, whatever zone it is written in.
  Invite one = must_parse(event("RECURRENCE-ID;TZID=Europe/Vilnius:20250317T110000\r\n"));
  // The key is the original start in UTC milliseconds, as decimal text: 11:00 in Vilnius at UTC+2
  // is 09:00 UTC. It comes from RECURRENCE-ID, not DTSTART, so moving the occurrence again leaves
  // its key unchanged.
  EXPECT_EQ(one.occurrence_key(), std::to_string(utc_ms(2025, 3, 17, 9)));
  Invite same = must_parse(event("RECURRENCE-ID:20250317T090000Z\r\n"));
  EXPECT_EQ(same.occurrence_key(), one.occurrence_key());
}
