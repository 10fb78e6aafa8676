/*
 * Drives the calendar client against the fake Google: how refusals become messages, how events are
 * found, imported, changed and cancelled, and which mailbox supplies the calendar. The fixture
 * signs in the main mailbox, and cal() makes a client from that state. Replies are forced with
 * google.fail(), while the fake's request log and stored events show what the client really sent.
 */
#include <gtest/gtest.h>

#include "calendar/account.h"
#include "calendar/gcal.h"
#include "calendar_fixture.h"

namespace {

using namespace cal_test;
using calendar::Cal;
using nlohmann::json;

class CalendarClient : public CalendarFixture {
 protected:
  // A failure is reported here and an empty client returned, so the test goes on to its own checks
  // instead of reading a value that is not there.
  Cal cal() {
    auto c = calendar::calendar_for(f.state());
    EXPECT_TRUE(c.ok()) << c.error();
    return c.value_or(Cal{});
  }
  // The parse result is used unchecked, so `lines` must make a valid event. The UID is "u-1" and
  // the organizer Jonas unless a test changes them.
  calendar::Invite invite(const std::string& lines) { return *calendar::parse(ics("u-1", lines)); }
};

TEST_F(CalendarClient, Refusals) {
  // The reason in the details outranks the message: SERVICE_DISABLED means a disabled API even
  // when the text speaks of permission. Other refusals show the status, its standard phrase and
  // the message, with "nežinoma" for a body that is not JSON. An empty `expected` means that only
  // the start of the error is compared.
  struct Case {
    const char* what;
    int status;
    std::string body;
    std::string expected;
  } cases[] = {
      {"disabled, though the message speaks of permissions", 403,
       R"({"error":{"code":403,"message":"The caller does not have permission","details":[{"reason":"SERVICE_DISABLED"}]}})",
       "[kalendorius-api] Google Cloud projekte neįjungtas Google Calendar API. The caller does not have permission"},
      {"disabled", 403, fakes::calendar_disabled_body(), ""},
      {"scope", 403, fakes::calendar_insufficient_scope_body(),
       "[kalendorius-leidimas] Reikia leisti programai naudoti Google Calendar"},
      {"neither", 403, R"({"error":{"code":403,"message":"Forbidden"}})", "Google Calendar klaida (403 Forbidden): Forbidden"},
      {"not JSON", 404, "<!DOCTYPE html><title>Not Found</title>", "Google Calendar klaida (404 Not Found): nežinoma"},
      {"no standard phrase", 418, R"({"error":{"message":"teapot"}})", "Google Calendar klaida (418 <unknown status code>): teapot"},
  };
  Cal c = cal();
  for (const auto& k : cases) {
    google.fail({"GET", "/calendar/v3", k.status, k.body});
    auto r = calendar::find(c, "u-1");
    ASSERT_FALSE(r.ok()) << k.what;
    if (k.expected.empty())
      EXPECT_EQ(r.error().rfind("[kalendorius-api] Google Cloud projekte neįjungtas Google Calendar API. Google Calendar API has not been used", 0), 0u) << r.error();
    else
      EXPECT_EQ(r.error(), k.expected) << k.what;
  }
  // The fake's own refusals reach the same texts.
  google.calendar().deny_scope(kMe);
  EXPECT_EQ(calendar::find(c, "u-1").error(), "[kalendorius-leidimas] Reikia leisti programai naudoti Google Calendar");
  // The scope is allowed again first, so that the disabled API is the only cause left for the next
  // refusal.
  google.calendar().deny_scope(kMe, false);
  google.calendar().disable_api();
  EXPECT_NE(calendar::find(c, "u-1").error().find("[kalendorius-api]"), std::string::npos);
}

TEST_F(CalendarClient, FindSkipsCancelledEvents) {
  google.calendar().add_event(kMe, {{"iCalUID", "u 1+x"}, {"status", "cancelled"}, {"id", "old"}});
  google.calendar().add_event(kMe, {{"iCalUID", "other"}, {"id", "x"}});
  Cal c = cal();
  auto none = calendar::find(c, "u 1+x");
  ASSERT_TRUE(none.ok()) << none.error();
  // Finding nothing is a success with an empty value, not an error. The cancelled event with this
  // UID and the live one with another UID are both passed over.
  EXPECT_FALSE(*none);
  google.calendar().add_event(kMe, {{"iCalUID", "u 1+x"}, {"id", "live"}});
  auto found = calendar::find(c, "u 1+x");
  ASSERT_TRUE(found.ok() && *found);
  EXPECT_EQ((**found)["id"], "live");
  auto log = google.requests_to("/calendar/v3/calendars/primary/events");
  ASSERT_FALSE(log.empty());
  // The UID "u 1+x" goes out as u+1%2Bx: the space becomes a plus, so a real plus has to be
  // escaped.
  EXPECT_EQ(log.back().target, "/calendar/v3/calendars/primary/events?iCalUID=u+1%2Bx&showDeleted=false&maxResults=5");
  EXPECT_EQ(log.back().header("Authorization").value_or("").rfind("Bearer ", 0), 0u);
}

TEST_F(CalendarClient, ImportBody) {
  // The user's own address differs in case here and in the call below, yet must match. It comes
  // out in lower case and with needsAction in place of ACCEPTED, while the other guest keeps
  // tentative and, having no CN, gets no displayName.
  auto bare = invite("DTSTART:20990310T090000Z\r\nATTENDEE;PARTSTAT=ACCEPTED;CN=Ona:mailto:ONA@pastas.lt\r\n"
                     "ATTENDEE;PARTSTAT=TENTATIVE:mailto:petras@x.lt\r\n");
  bare.organizer.clear();
  json body = calendar::import_body(bare, {"Ona@Pastas.LT"}, -1);
  EXPECT_FALSE(body.contains("organizer"));
  EXPECT_FALSE(body.contains("recurrence"));
  EXPECT_EQ(body["attendees"], (json::array({{{"email", "ona@pastas.lt"}, {"responseStatus", "needsAction"}, {"displayName", "Ona"}},
                                             {{"email", "petras@x.lt"}, {"responseStatus", "tentative"}}})));
  // -1 asks for no reminder, which gives an empty list with the calendar's defaults switched off.
  // Zero, used further down, is a real reminder at the start of the event.
  EXPECT_EQ(body["reminders"], (json{{"useDefault", false}, {"overrides", json::array()}}));
  EXPECT_EQ(body["start"], (json{{"dateTime", "2099-03-10T09:00:00Z"}}));
  // The invitation has no SEQUENCE line, which counts as 0.
  EXPECT_EQ(body["sequence"], 0);

  auto full = invite("DTSTART;VALUE=DATE:20990310\r\nRRULE:FREQ=WEEKLY\r\n");
  body = calendar::import_body(full, {}, 0);
  EXPECT_EQ(body["organizer"], (json{{"email", kOrganizer}, {"displayName", "Jonas"}}));
  EXPECT_EQ(body["recurrence"], json::array({"RRULE:FREQ=WEEKLY"}));
  EXPECT_EQ(body["attendees"], json::array());
  // An all-day event without DTEND lasts one day, and the end date is exclusive: a start on
  // 2099-03-10 ends on 2099-03-11.
  EXPECT_EQ(body["end"], (json{{"date", "2099-03-11"}}));
  EXPECT_EQ(body["reminders"]["overrides"], (json::array({{{"method", "popup"}, {"minutes", 0}}})));

  Cal c = cal();
  auto id = calendar::import(c, full, {}, 10);
  ASSERT_TRUE(id.ok()) << id.error();
  auto stored = google.calendar().event(kMe, *id);
  ASSERT_TRUE(stored);
  EXPECT_EQ((*stored)["iCalUID"], "u-1");
  // `body` was built with a reminder of 0 minutes and the import asked for 10, so that part is
  // replaced; everything else must equal what was posted.
  body["reminders"] = calendar::reminders(10);
  EXPECT_EQ(json::parse(google.requests_to("/import").back().body), body);

  ASSERT_TRUE(calendar::set_reminders(c, *id, 30).ok());
  EXPECT_EQ((*google.calendar().event(kMe, *id))["reminders"], calendar::reminders(30));
  ASSERT_TRUE(calendar::cancel(c, *id).ok());
  EXPECT_EQ((*google.calendar().event(kMe, *id))["status"], "cancelled");
  // The latest request is the cancelling one; this parameter tells Google to send the guests no
  // notice.
  EXPECT_NE(google.requests().back().target.find("?sendUpdates=none"), std::string::npos);

  // A 200 reply without an id is an error, since later changes and cancelling address the event by
  // its id.
  google.fail({"POST", "/import", 200, R"({"kind":"calendar#event"})"});
  EXPECT_EQ(calendar::import(c, full, {}, 10).error(), "Google Calendar negrąžino įvykio ID");
}

TEST_F(CalendarClient, StalledRequestEndsAsNetworkError) {
  Cal c = cal();
  // The limits hold beyond this client, so the old ones are kept and put back before the first
  // ASSERT, which could leave the test early. The reply's delay of 3000 ms exceeds even the
  // longest limit, 2000 ms.
  auto previous = gmail::set_time_limits({std::chrono::milliseconds(2000), std::chrono::milliseconds(300),
                                          std::chrono::milliseconds(300)});
  google.fail({"GET", "/calendar/v3", 200, "{}", 1, std::chrono::milliseconds(3000)});
  auto r = calendar::find(c, "u-1");
  gmail::set_time_limits(previous);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("Tinklo klaida: ", 0), 0u) << r.error();
}

TEST_F(CalendarClient, Encoding) {
  // This is form encoding: a space turns into a plus, the marks . _ - * stay, and ~ is escaped. A
  // letter outside ASCII is escaped byte by byte in UTF-8, so ė gives %C4%97.
  EXPECT_EQ(calendar::enc("a b+c/d@e.f_g-h*i~ė"), "a+b%2Bc%2Fd%40e.f_g-h*i%7E%C4%97");
}

TEST_F(CalendarClient, WhichAccountServesAsCalendar) {
  // An active Gmail mailbox serves even when it is not signed in.
  auto second = f.add_gmail("antra@pastas.lt");
  ASSERT_TRUE(app::activate(f.state(), second.id).ok());
  auto acc = calendar::calendar_account(f.state());
  ASSERT_TRUE(acc);
  EXPECT_EQ(acc->account.id, second.id);
  // Choosing the account and getting its token are separate steps: the active Gmail mailbox is
  // chosen, and only the token reports that it is not signed in.
  EXPECT_EQ(calendar::calendar_token(f.state()).error(), "Neprisijungta prie Gmail");

  // An active IMAP mailbox uses a signed-in "main".
  auto imap = f.add_imap("ona@imap.lt");
  ASSERT_TRUE(app::activate(f.state(), imap.id).ok());
  acc = calendar::calendar_account(f.state());
  ASSERT_TRUE(acc);
  EXPECT_EQ(acc->account.id, "main");
  // This is the address that the fixture stored as account_email when it signed "main" in.
  EXPECT_EQ(acc->email, kMe);
  EXPECT_TRUE(calendar::calendar_token(f.state()).ok());

  // ... and none when "main" is not signed in.
  secrets::remove(f.state().registry().get("main")->secret_key());
  // The IMAP mailbox is still active, so with "main" signed out there is no account to choose. The
  // message then asks for a Gmail account, unlike the one for a chosen account without a sign-in.
  EXPECT_FALSE(calendar::calendar_account(f.state()));
  EXPECT_EQ(calendar::calendar_token(f.state()).error(), "Kalendoriui reikia prijungtos Gmail paskyros");
}

}  // namespace
