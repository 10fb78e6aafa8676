#include <gtest/gtest.h>

#include "calendar/gcal.h"
#include "calendar/invites.h"
#include "calendar_fixture.h"

namespace {

using namespace cal_test;
using nlohmann::json;

const std::string kPast = "DTSTART:20000310T090000Z\r\nDTEND:20000310T100000Z\r\n";
const std::string kLater = "DTSTART:20990311T090000Z\r\nDTEND:20990311T100000Z\r\n";

class Loading : public CalendarFixture {
 protected:
  calendar::Loaded load(const std::string& id, bool automatic = true) {
    auto r = calendar::load_invite(f.state(), id, automatic);
    EXPECT_TRUE(r.ok()) << r.error();
    return r.ok() ? std::move(r).value() : calendar::Loaded{};
  }
  db::InviteRow row(const std::string& id) { return f.state().db()->invite(id).value_or(db::InviteRow{}); }
  size_t imports() { return google.requests_to("/import").size(); }
};

TEST_F(Loading, RowIsEvaluatedOnce) {
  add_message("m1", ics("u-1", kFuture + kMeAttending + "SUMMARY:Planas\r\nLOCATION:Salė\r\n"), 5000);
  auto first = load("m1");
  EXPECT_EQ(first.row.uid, "u-1");
  EXPECT_EQ(first.row.method, "REQUEST");
  EXPECT_EQ(first.row.status, "needsAction");
  EXPECT_EQ(first.row.organizer, "Jonas <" + kOrganizer + ">");
  EXPECT_EQ(first.row.summary, "Planas");
  EXPECT_EQ(first.row.location, "Salė");
  EXPECT_EQ(first.row.internal_date, 5000);
  EXPECT_FALSE(first.row.all_day);
  ASSERT_TRUE(first.invite);
  set_prefs(R"({"calendarAuto":false})");
  wrote_to(kOrganizer);
  auto again = load("m1");
  EXPECT_EQ(again.row, first.row);
  EXPECT_EQ(imports(), 0u);
}

TEST_F(Loading, Failures) {
  EXPECT_EQ(calendar::load_invite(f.state(), "nope", true).error(), "Laiškas nerastas");
  add_message("plain", "x", 1, "a@b.lt", "notes.txt", "text/plain");
  EXPECT_EQ(calendar::load_invite(f.state(), "plain", true).error(), "Laiške nėra kvietimo");
  // A calendar file found by its name alone, with a generic type, that is no invitation.
  add_message("bad", "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n", 1, "a@b.lt", "invite.ics", "application/octet-stream");
  auto bad = load("bad");
  EXPECT_FALSE(bad.invite);
  EXPECT_EQ(bad.row.error, "Nepavyko perskaityti kvietimo");
  EXPECT_EQ(bad.row.status, "");
  EXPECT_EQ(f.call("add_invite_to_calendar", {{"messageId", "bad"}}).error, "Nepavyko perskaityti kvietimo");
  EXPECT_TRUE(f.call("invite_for", {{"messageId", "bad"}}).value.is_null());
}

TEST_F(Loading, CancelledMeeting) {
  wrote_to(kOrganizer);
  add_message("m1", ics("u-1", kFuture + kMeAttending), 1000);
  auto first = load("m1");
  ASSERT_TRUE(first.row.imported);
  const std::string gcal = first.row.gcal_id;
  ASSERT_FALSE(gcal.empty());

  // Someone else who knows the UID: their invitation is an unrelated one
  // (it takes neither the event nor supersedes), and their CANCEL, even
  // after that invitation of theirs, changes nothing of the meeting.
  const std::string stranger = "stranger@kitur.lt";
  add_message("evil-req", ics("u-1", kFuture + kMeAttending, "REQUEST", stranger), 1200, stranger);
  auto evil_req = load("evil-req");
  EXPECT_EQ(evil_req.row.gcal_id, "");
  EXPECT_FALSE(evil_req.row.imported);
  EXPECT_EQ(row("m1").status, "needsAction");
  add_message("evil", ics("u-1", kFuture, "CANCEL", stranger), 1500, stranger);
  auto evil = load("evil");
  EXPECT_EQ(evil.row.status, "cancelled");
  EXPECT_EQ(row("evil-req").status, "cancelled");
  EXPECT_EQ(row("m1").status, "needsAction");
  EXPECT_EQ((*google.calendar().event(kMe, gcal))["status"], "confirmed");

  // The organizer's own: a REQUEST whose event says STATUS:CANCELLED.
  add_message("m2", ics("u-1", kFuture + "STATUS:CANCELLED\r\n"), 2000);
  auto cancel = load("m2");
  EXPECT_EQ(cancel.row.method, "CANCEL");
  EXPECT_EQ(cancel.row.status, "cancelled");
  EXPECT_EQ(cancel.row.gcal_id, "");
  EXPECT_EQ(row("m1").status, "cancelled");
  EXPECT_EQ((*google.calendar().event(kMe, gcal))["status"], "cancelled");

  // A later update never revives or supersedes a cancelled row.
  add_message("m3", ics("u-1", kLater + kMeAttending), 3000);
  load("m3");
  EXPECT_EQ(row("m1").status, "cancelled");
  EXPECT_EQ(row("m2").status, "cancelled");
}

TEST_F(Loading, UpdatesOfOneMeeting) {
  add_message("m1", ics("u-1", kFuture + kMeAttending), 1000);
  load("m1");
  db::InviteRow answered = row("m1");
  answered.status = "accepted";
  answered.reminded = true;
  ASSERT_TRUE(f.state().db()->save_invite(answered).ok());

  // Same time: the answer and the reminder stay; the earlier row is superseded.
  add_message("m2", ics("u-1", kFuture + kMeAttending + "SEQUENCE:1\r\n"), 2000);
  auto same = load("m2");
  EXPECT_EQ(same.row.status, "accepted");
  EXPECT_TRUE(same.row.reminded);
  EXPECT_EQ(row("m1").status, "superseded");

  // Another organizer's copy of the UID with the same time keeps no answer
  // and supersedes nothing.
  add_message("evil", ics("u-1", kFuture + kMeAttending, "REQUEST", "stranger@kitur.lt"), 2500, "stranger@kitur.lt");
  EXPECT_EQ(load("evil").row.status, "needsAction");
  EXPECT_EQ(row("m2").status, "accepted");

  // An older message arriving late marks nothing, and is no live card.
  add_message("m0", ics("u-1", kLater + kMeAttending), 500);
  auto old = load("m0");
  EXPECT_EQ(old.row.status, "superseded");
  EXPECT_EQ(row("m2").status, "accepted");

  // A new time takes the status from the new invitation.
  add_message("m3", ics("u-1", kLater + "SEQUENCE:2\r\nATTENDEE;PARTSTAT=TENTATIVE:mailto:ONA@pastas.lt\r\n"), 3000);
  auto moved = load("m3");
  EXPECT_EQ(moved.row.status, "tentative");
  EXPECT_FALSE(moved.row.reminded);
  EXPECT_EQ(row("m2").status, "superseded");
  EXPECT_EQ(row("evil").status, "needsAction");
}

// Which version is current is decided by SEQUENCE, then DTSTAMP, not by the
// order the messages arrive in; a cancellation holds against anything older.
TEST_F(Loading, TheOrganizersVersionDecidesNotTheArrival) {
  auto version = [](int seq, const char* stamp) {
    return "SEQUENCE:" + std::to_string(seq) + "\r\nDTSTAMP:" + stamp + "\r\n";
  };
  add_message("r1", ics("u-1", kFuture + kMeAttending + version(1, "20250101T100000Z")), 1000);
  add_message("r2", ics("u-1", kLater + kMeAttending + version(2, "20250102T100000Z")), 2000);
  add_message("c3", ics("u-1", kLater + version(3, "20250103T100000Z"), "CANCEL"), 3000);
  // The first request again, delivered once more (a forward, a resend) after the cancellation.
  add_message("r1-again", ics("u-1", kFuture + kMeAttending + version(1, "20250101T100000Z")), 4000);
  for (const char* id : {"r1", "r2", "c3", "r1-again"}) load(id);
  EXPECT_EQ(row("r1").status, "cancelled");
  EXPECT_EQ(row("r2").status, "cancelled");
  EXPECT_EQ(row("c3").status, "cancelled");
  EXPECT_EQ(row("r1-again").status, "cancelled");

  // The same sequence with a later stamp is the newer one; an earlier stamp arriving later is not.
  add_message("a", ics("u-2", kFuture + kMeAttending + version(4, "20250105T100000Z")), 1000);
  add_message("b", ics("u-2", kLater + kMeAttending + version(4, "20250104T100000Z")), 2000);
  load("a");
  load("b");
  EXPECT_EQ(row("a").status, "needsAction");
  EXPECT_EQ(row("b").status, "superseded");
  // A cancellation older than the meeting's current version cancels only what it is newer than.
  add_message("old-cancel", ics("u-2", kFuture + version(3, "20250103T100000Z"), "CANCEL"), 3000);
  load("old-cancel");
  EXPECT_EQ(row("a").status, "needsAction");
  EXPECT_EQ(row("old-cancel").status, "superseded");
}

// Two invitations without an ORGANIZER are two meetings, whatever their UID.
TEST_F(Loading, InvitationsWithoutAnOrganizerAreNeverOneMeeting) {
  auto nameless = [](const std::string& lines) {
    return "BEGIN:VCALENDAR\r\nMETHOD:REQUEST\r\nBEGIN:VEVENT\r\nUID:bendras\r\n" + lines +
           "END:VEVENT\r\nEND:VCALENDAR\r\n";
  };
  wrote_to("a@kitur.lt");
  add_message("a", nameless(kFuture + kMeAttending), 1000, "a@kitur.lt");
  add_message("b", nameless(kLater + kMeAttending), 2000, "b@kitur.lt");
  auto first = load("a");
  ASSERT_FALSE(first.row.gcal_id.empty());
  auto second = load("b");
  EXPECT_EQ(row("a").status, "needsAction");
  EXPECT_EQ(second.row.gcal_id, "");
  EXPECT_FALSE(second.row.imported);

  // Put into the calendar, each is an event of its own: the second never
  // rewrites the first one's time.
  auto added = f.call("add_invite_to_calendar", {{"messageId", "b"}});
  ASSERT_TRUE(added.ok) << added.error;
  EXPECT_EQ(added.value["imported"], true);
  EXPECT_NE(added.value["gcal_id"], first.row.gcal_id);
  EXPECT_EQ((*google.calendar().event(kMe, first.row.gcal_id))["start"]["dateTime"], "2099-03-10T09:00:00Z");
  EXPECT_EQ((*google.calendar().event(kMe, added.value["gcal_id"]))["start"]["dateTime"], "2099-03-11T09:00:00Z");
  auto again = f.call("add_invite_to_calendar", {{"messageId", "a"}});
  ASSERT_TRUE(again.ok) << again.error;
  EXPECT_EQ(again.value["gcal_id"], first.row.gcal_id);
  EXPECT_EQ(imports(), 3u);

  // A row imported before its event carried its own key keeps that event.
  google.calendar().add_event(
      kMe, {{"iCalUID", "bendras"}, {"id", "senas"}, {"start", {{"dateTime", "2099-03-12T09:00:00Z"}}}});
  add_message("c", nameless(kLater + kMeAttending), 3000, "c@kitur.lt");
  db::InviteRow earlier = load("c", false).row;
  earlier.gcal_id = "senas";
  earlier.imported = true;
  ASSERT_TRUE(f.state().db()->save_invite(earlier).ok());
  auto kept = f.call("add_invite_to_calendar", {{"messageId", "c"}});
  ASSERT_TRUE(kept.ok) << kept.error;
  EXPECT_EQ(kept.value["gcal_id"], "senas");
  EXPECT_EQ(imports(), 4u);  // brought up to date in place
}

// One occurrence of a series, updated by the organizer, is a meeting of its
// own: it neither replaces the series nor takes its answer or its event, and
// in Google Calendar it is the series' instance.
TEST_F(Loading, AnOccurrenceUpdateLeavesTheSeriesAlone) {
  wrote_to(kOrganizer);
  const std::string weekly = "DTSTART:20990302T090000Z\r\nDTEND:20990302T100000Z\r\nRRULE:FREQ=WEEKLY;COUNT=10\r\n";
  add_message("series", ics("u-s", weekly + kMeAttending + "SUMMARY:Savaitinis\r\n"), 1000);
  auto series = load("series");
  ASSERT_TRUE(series.row.imported);
  const std::string series_event = series.row.gcal_id;
  db::InviteRow declined = row("series");
  declined.status = "declined";
  ASSERT_TRUE(f.state().db()->save_invite(declined).ok());

  add_message("moved", ics("u-s",
                           "RECURRENCE-ID:20990316T090000Z\r\nSEQUENCE:1\r\nDTSTART:20990316T130000Z\r\n"
                           "DTEND:20990316T140000Z\r\nSUMMARY:Savaitinis (perkeltas)\r\n" + kMeAttending),
              2000);
  auto moved = load("moved");
  EXPECT_EQ(row("series").status, "declined");
  EXPECT_EQ(row("series").gcal_id, series_event);
  EXPECT_EQ(moved.row.status, "needsAction");
  EXPECT_NE(moved.row.gcal_id, series_event);
  // The series was declined: its occurrence is not put into the calendar by itself.
  EXPECT_EQ(moved.row.gcal_id, "");
  EXPECT_EQ(imports(), 1u);
  auto stored = google.calendar().event(kMe, series_event);
  ASSERT_TRUE(stored);
  EXPECT_EQ((*stored)["summary"], "Savaitinis");
  EXPECT_EQ((*stored)["recurrence"], json::array({"RRULE:FREQ=WEEKLY;COUNT=10"}));

  // Asked to, the occurrence goes in as the series' instance at its original start.
  auto added = f.call("add_invite_to_calendar", {{"messageId", "moved"}});
  ASSERT_TRUE(added.ok) << added.error;
  EXPECT_EQ(added.value["error"], "");
  const std::string instance = added.value["gcal_id"];
  EXPECT_EQ(instance, series_event + "_20990316T090000Z");
  auto one = google.calendar().event(kMe, instance);
  ASSERT_TRUE(one);
  EXPECT_EQ((*one)["recurringEventId"], series_event);
  EXPECT_EQ((*one)["start"]["dateTime"], "2099-03-16T13:00:00Z");
  EXPECT_EQ((*one)["summary"], "Savaitinis (perkeltas)");
  EXPECT_EQ(imports(), 1u);
  EXPECT_EQ((*google.calendar().event(kMe, series_event))["recurrence"], json::array({"RRULE:FREQ=WEEKLY;COUNT=10"}));

  // Cancelling that occurrence cancels it alone, in the calendar too;
  // cancelling the series cancels every row.
  add_message("drop-one", ics("u-s", "RECURRENCE-ID:20990316T090000Z\r\nSEQUENCE:2\r\n" + kFuture, "CANCEL"), 3000);
  load("drop-one");
  EXPECT_EQ(row("moved").status, "cancelled");
  EXPECT_EQ(row("series").status, "declined");
  EXPECT_EQ((*google.calendar().event(kMe, instance))["status"], "cancelled");
  EXPECT_EQ((*google.calendar().event(kMe, series_event))["status"], "confirmed");
  add_message("drop-all", ics("u-s", weekly + "SEQUENCE:3\r\n", "CANCEL"), 4000);
  load("drop-all");
  EXPECT_EQ(row("series").status, "cancelled");
}

// A cancelled occurrence leaves Google Calendar when the event there is the
// program's own (its imported series' instance), whether or not the
// occurrence came before on its own; the organizer's own series is theirs.
TEST_F(Loading, ACancelledOccurrenceLeavesTheCalendar) {
  struct Case {
    const char* what;
    bool own_series;
    bool occurrence_before;
    bool removed;
  };
  const Case cases[] = {
      {"own series, occurrence unseen", true, false, true},
      {"own series, occurrence seen", true, true, true},
      {"organizer's series", false, false, false},
  };
  const std::string weekly = "DTSTART:20990302T090000Z\r\nDTEND:20990302T100000Z\r\nRRULE:FREQ=WEEKLY;COUNT=10\r\n";
  const std::string one = "RECURRENCE-ID:20990316T090000Z\r\n";
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string uid = "u-c" + std::to_string(++n), id = std::to_string(n);
    std::string series_event = "org-" + uid;
    add_message("series" + id, ics(uid, weekly + kMeAttending), 1000);
    if (c.own_series) {
      auto added = f.call("add_invite_to_calendar", {{"messageId", "series" + id}});
      ASSERT_TRUE(added.ok) << added.error;
      series_event = added.value["gcal_id"];
    } else {
      load("series" + id, false);
      google.calendar().add_event(kMe, {{"iCalUID", uid},
                                        {"id", series_event},
                                        {"recurrence", json::array({"RRULE:FREQ=WEEKLY;COUNT=10"})},
                                        {"start", {{"dateTime", "2099-03-02T09:00:00Z"}}}});
    }
    if (c.occurrence_before) {
      add_message("one" + id, ics(uid, one + "SEQUENCE:1\r\n" + kFuture + kMeAttending), 2000);
      load("one" + id, false);
    }
    add_message("drop" + id, ics(uid, one + "SEQUENCE:2\r\n" + kFuture, "CANCEL"), 3000);
    google.clear_requests();
    load("drop" + id);
    EXPECT_EQ(row("drop" + id).status, "cancelled");
    const auto deletes = google.requests_to("/calendar/v3");
    size_t removed = 0;
    for (const auto& r : deletes)
      if (r.method == "DELETE") {
        ++removed;
        EXPECT_EQ(r.target,
                  "/calendar/v3/calendars/primary/events/" + series_event + "_20990316T090000Z?sendUpdates=none");
      }
    EXPECT_EQ(removed, c.removed ? 1u : 0u);
    EXPECT_EQ((*google.calendar().event(kMe, series_event))["status"], "confirmed");
  }
}

TEST_F(Loading, AutomaticAdding) {
  struct Case {
    const char* what;
    std::string prefs;
    std::string times;
    std::string attendee;
    bool known;
    bool automatic;
    bool added;
  } cases[] = {
      {"known organizer", "", kFuture, kMeAttending, true, true, true},
      {"unknown sender", "", kFuture, kMeAttending, false, true, false},
      {"calendarAuto off", R"({"calendarAuto":false})", kFuture, kMeAttending, true, true, false},
      {"meeting over", "", kPast, kMeAttending, true, true, false},
      {"declined", "", kFuture, "ATTENDEE;PARTSTAT=DECLINED:mailto:" + kMe + "\r\n", true, true, false},
      {"not automatic", "", kFuture, kMeAttending, true, false, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string org = "org" + std::to_string(n) + "@imone.lt";
    const std::string id = "m" + std::to_string(n++);
    set_prefs(c.prefs);
    if (c.known) wrote_to(org);
    add_message(id, ics("u-" + id, c.times + c.attendee, "REQUEST", org), 1000, "Jonas <" + org + ">");
    size_t before = imports();
    auto r = load(id, c.automatic);
    EXPECT_EQ(imports() - before, c.added ? 1u : 0u);
    EXPECT_EQ(r.row.imported, c.added);
  }

  // The sender, not the organizer, was written to: known too; and the
  // substring of a known address is not.
  wrote_to("Asistentė <asistente@imone.lt>");
  add_message("s1", ics("u-s1", kFuture, "REQUEST", "boss@imone.lt"), 1000, "\"Asistentė\" <Asistente@Imone.lt>");
  EXPECT_TRUE(load("s1").row.imported);
  add_message("s2", ics("u-s2", kFuture, "REQUEST", "tente@imone.lt"), 1000, "tente@imone.lt");
  EXPECT_FALSE(load("s2").row.imported);

  // Once the meeting has a calendar event its updates go there again, even
  // from an unknown sender's copy.
  add_message("s3", ics("u-s1", kLater, "REQUEST", "boss@imone.lt"), 2000, "boss@imone.lt");
  auto update = load("s3");
  EXPECT_TRUE(update.row.imported);
  EXPECT_EQ(update.row.gcal_id, row("s1").gcal_id);
  EXPECT_EQ((*google.calendar().event(kMe, update.row.gcal_id))["start"], (json{{"dateTime", "2099-03-11T09:00:00Z"}}));
}

TEST_F(Loading, AdoptedEventAndCalendarErrors) {
  wrote_to(kOrganizer);
  google.calendar().add_event(kMe, {{"iCalUID", "u-own"}, {"id", "orgs-event"}});
  set_prefs(R"({"reminderMinutes":-1})");
  add_message("m1", ics("u-own", kFuture), 1000);
  auto adopted = load("m1");
  EXPECT_EQ(adopted.row.gcal_id, "orgs-event");
  EXPECT_FALSE(adopted.row.imported);
  EXPECT_EQ((*google.calendar().event(kMe, "orgs-event"))["reminders"], (json{{"useDefault", false}, {"overrides", json::array()}}));

  // A refused reminder change leaves no error.
  google.fail({"PATCH", "/events/", 500, ""});
  add_message("m2", ics("u-own", kFuture + "SEQUENCE:2\r\n"), 2000);
  EXPECT_EQ(load("m2").row.error, "");

  // A long calendar error is kept cut to 300 characters; its kind reaches the view.
  std::string long_message;
  for (int i = 0; i < 400; ++i) long_message += "ž";
  google.fail({"GET", "/events", 500, json{{"error", {{"message", long_message}}}}.dump()});
  add_message("m3", ics("u-3", kFuture), 1000);
  auto failed = load("m3");
  std::string expected = "Google Calendar klaida (500 Internal Server Error): ";
  for (size_t i = expected.size(); i < 300; ++i) expected += "ž";
  EXPECT_EQ(failed.row.error, expected);
  EXPECT_EQ(failed.row.gcal_id, "");

  struct Kind {
    std::string error;
    const char* kind;
    const char* shown;
  } kinds[] = {
      {"[kalendorius-api] Google Cloud projekte neįjungtas Google Calendar API. X", "api",
       "Google Cloud projekte neįjungtas Google Calendar API. X"},
      {"[kalendorius-leidimas] Reikia leisti programai naudoti Google Calendar", "permission",
       "Reikia leisti programai naudoti Google Calendar"},
      {"Neprisijungta prie Gmail", "permission", "Neprisijungta prie Gmail"},
      {"Nepavyko atnaujinti Gmail prisijungimo – prisijunk iš naujo. (x)", "permission",
       "Nepavyko atnaujinti Gmail prisijungimo – prisijunk iš naujo. (x)"},
      {"Tinklo klaida: x", "", "Tinklo klaida: x"},
  };
  for (const auto& k : kinds) {
    db::InviteRow r = failed.row;
    r.error = k.error;
    json v = calendar::invite_view(f.state(), r, failed.invite);
    EXPECT_EQ(v["error_kind"], k.kind) << k.error;
    EXPECT_EQ(v["error"], k.shown);
  }
}

TEST_F(Loading, ViewForTheInterface) {
  std::string description(5000, 'a');
  add_message("m1", ics("u-1", kFuture + kMeAttending + "ATTENDEE:mailto:petras@x.lt\r\nRRULE:FREQ=DAILY\r\nDESCRIPTION:" +
                                   description + "\r\n"),
              1000);
  auto answer = f.call("invite_for", {{"messageId", "m1"}});
  ASSERT_TRUE(answer.ok) << answer.error;
  std::vector<std::string> keys;
  for (const auto& [k, v] : answer.value.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"message_id", "uid", "method", "summary", "location", "organizer", "start_ms",
                                            "end_ms", "all_day", "status", "gcal_id", "imported", "error", "internal_date",
                                            "reminded", "description", "attendees", "recurring", "calendar_email",
                                            "error_kind"}));
  EXPECT_EQ(answer.value["description"].get<std::string>().size(), 2000u);
  EXPECT_EQ(answer.value["attendees"], json::array({"Ona", "petras@x.lt"}));
  EXPECT_EQ(answer.value["recurring"], true);
  EXPECT_EQ(answer.value["calendar_email"], kMe);

  add_message("r1", ics("u-2", kFuture, "REPLY"), 1000);
  auto reply = f.call("invite_for", {{"messageId", "r1"}});
  ASSERT_TRUE(reply.ok);
  EXPECT_TRUE(reply.value.is_null());
  EXPECT_EQ(row("r1").status, "");

  // Adding on request, with the preference's reminder.
  set_prefs(R"({"reminderMinutes":5, "calendarAuto": false})");
  auto added = f.call("add_invite_to_calendar", {{"messageId", "m1"}});
  ASSERT_TRUE(added.ok) << added.error;
  EXPECT_EQ(added.value["imported"], true);
  EXPECT_EQ(row("m1").gcal_id, added.value["gcal_id"]);
  EXPECT_EQ((*google.calendar().event(kMe, added.value["gcal_id"]))["reminders"], calendar::reminders(5));
}

TEST_F(Loading, Preferences) {
  struct Case {
    std::string prefs;
    bool automatic;
    int64_t minutes;
  } cases[] = {
      {"", true, 15},
      {"not json", true, 15},
      {R"({"calendarAuto":false,"reminderMinutes":-1})", false, -1},
      {R"({"calendarAuto":"no","reminderMinutes":"5"})", true, 15},
      {R"({"reminderMinutes":2.5})", true, 15},
      {R"({"reminderMinutes":18446744073709551615})", true, 15},
      {R"({"reminderMinutes":0})", true, 0},
  };
  for (const auto& c : cases) {
    set_prefs(c.prefs);
    auto p = calendar::cal_prefs(f.state());
    EXPECT_EQ(p.calendar_auto, c.automatic) << c.prefs;
    EXPECT_EQ(p.reminder_minutes, c.minutes) << c.prefs;
  }
}

}  // namespace
