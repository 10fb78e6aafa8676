/*
 * Answers stored invitations through the respond_invite call against a fake Google and checks the
 * three places an answer leaves its mark: the calendar writes Google saw, the mail it took in, and
 * the stored invite row. The organizer is told by one of two routes. An event this program
 * imported is patched with sendUpdates=none and a reply is mailed; an event that is the
 * organizer's own is patched with sendUpdates=all and no mail goes out. The fake's request log and
 * mailbox grow through a test, so later counts include earlier answers unless the requests are
 * cleared.
 */
#include <gtest/gtest.h>

#include "calendar/gcal.h"
#include "calendar/invites.h"
#include "calendar_fixture.h"
#include "mime/gmime_tree.h"

namespace {

using namespace cal_test;
using nlohmann::json;

// What the fake Gmail received as sent mail.
struct Sent {
  std::string to, subject, from, text, ics, in_reply_to, references;
  // Kept beside `from` because an empty text there would not show whether the header was missing
  // or merely blank.
  bool has_from = false;
};

class Answering : public CalendarFixture {
 protected:
  void SetUp() override {
    CalendarFixture::SetUp();
    // The default message of answer() and row(). Its uid u-1 is what ties it to the calendar event
    // that the organizer test adds.
    add_message("m1", ics("u-1", kFuture + kMeAttending + "SUMMARY:Planas\r\n"), 1000);
  }

  testing_support::Answer answer(const std::string& response, const std::string& id = "m1") {
    return f.call("respond_invite", {{"messageId", id}, {"response", response}});
  }

  // Reads the mailbox itself rather than the request log, so clear_requests() does not reset it.
  // The tests take the last entry as the newest mail.
  std::vector<Sent> sent() {
    std::vector<Sent> out;
    for (const auto& id : google.message_ids(kMe)) {
      std::string raw = google.raw_of(kMe, id);
      gmime_tree::Parsed p;
      gmime_tree::parse(raw, p);
      // A reply is known by its shape, two top-level parts with the text first and the calendar
      // part second. Anything else is passed over, which also keeps children[1] below in range.
      if (!p.msg || p.root.children.size() != 2) continue;
      out.push_back({p.header("To"), p.subject(), p.header("From"), p.root.children[0].body, p.root.children[1].body,
                     p.header("In-Reply-To"), p.header("References"), p.has_header("From")});
    }
    return out;
  }

  // Lookups are GET requests and are left out, so the size is the number of attempted writes, in
  // the order they were made.
  std::vector<fakes::GoogleRequest> changes() {
    std::vector<fakes::GoogleRequest> out;
    for (const auto& r : google.requests_to("/calendar/v3"))
      if (r.method != "GET") out.push_back(r);
    return out;
  }

  // A missing row comes back as a default InviteRow, so a test fails on the field it compares
  // instead of on an empty optional.
  db::InviteRow row(const std::string& id = "m1") { return f.state().db()->invite(id).value_or(db::InviteRow{}); }
};

// The word must match exactly, so even "Accepted" with a capital is refused. The refusal comes
// before any side effect: nothing is written to the calendar and nothing is mailed.
TEST_F(Answering, RefusesOtherWords) {
  for (const char* word : {"Accepted", "maybe", ""}) EXPECT_EQ(answer(word).error, "Neteisingas atsakymas") << word;
  EXPECT_TRUE(changes().empty());
  EXPECT_TRUE(sent().empty());
}

TEST_F(Answering, AcceptImportsPatchesOwnCopyAndMails) {
  set_prefs(R"({"reminderMinutes":20})");
  auto a = answer("accepted");
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_EQ(a.value["status"], "accepted");
  EXPECT_EQ(a.value["imported"], true);
  EXPECT_EQ(a.value["error"], "");
  const std::string id = a.value["gcal_id"];
  auto event = google.calendar().event(kMe, id);
  ASSERT_TRUE(event);
  // The reminder comes from the preference stored above, 20 minutes, and not from the invitation.
  EXPECT_EQ((*event)["reminders"], calendar::reminders(20));
  EXPECT_EQ((*event)["attendees"][0]["responseStatus"], "accepted");

  auto ch = changes();
  // Two writes for a first acceptance: the import creates the event, then a patch sets the answer
  // on it. The order matters because the patch needs the id that the import gave.
  ASSERT_EQ(ch.size(), 2u);
  EXPECT_EQ(ch[0].target, "/calendar/v3/calendars/primary/events/import");
  EXPECT_EQ(ch[1].method, "PATCH");
  // Google is told to stay quiet because the organizer hears of this answer by the mail checked
  // below; notifying here too would tell them twice.
  EXPECT_EQ(ch[1].target, "/calendar/v3/calendars/primary/events/" + id + "?sendUpdates=none");
  EXPECT_EQ(json::parse(ch[1].body)["attendees"][0]["responseStatus"], "accepted");

  auto mail = sent();
  ASSERT_EQ(mail.size(), 1u);
  EXPECT_EQ(mail[0].to, "\"Jonas\" <" + kOrganizer + ">");
  EXPECT_EQ(mail[0].subject, "Priimta: Planas");
  // No user_name has been set by this test yet, so the reply leaves From out. The second answer
  // below sets a name and finds the header there.
  EXPECT_FALSE(mail[0].has_from);
  EXPECT_EQ(mail[0].text, kMe + " priėmė kvietimą: Planas");
  EXPECT_NE(mail[0].ics.find("METHOD:REPLY"), std::string::npos);
  EXPECT_NE(mail[0].ics.find("ATTENDEE;PARTSTAT=ACCEPTED:mailto:" + kMe), std::string::npos);
  // The reply joins the invitation's thread, for mail programs too.
  EXPECT_EQ(mail[0].in_reply_to, "<m1@kvietimai.test>");
  // The chain ends with the invitation's own id, after the id that came before it in the thread.
  EXPECT_EQ(mail[0].references, "<pirmas@kvietimai.test> <m1@kvietimai.test>");
  EXPECT_NE(google.requests_to("/messages/send").back().body.find("\"threadId\":\"t-m1\""), std::string::npos);

  // Twice: the program's own copy again, patched without notifying, mailed again.
  ASSERT_TRUE(f.state().set("user_name", "Ona Onaitė").ok());
  auto again = answer("tentative");
  ASSERT_TRUE(again.ok) << again.error;
  EXPECT_EQ(again.value["gcal_id"], id);
  ch = changes();
  // Two writes from the first answer plus one patch. A fourth would mean that the event had been
  // imported again.
  ASSERT_EQ(ch.size(), 3u);
  EXPECT_EQ(ch[2].target, "/calendar/v3/calendars/primary/events/" + id + "?sendUpdates=none");
  mail = sent();
  ASSERT_EQ(mail.size(), 2u);
  EXPECT_TRUE(mail[1].has_from);
  // GMime may hand the header back decoded or as written.
  EXPECT_TRUE(mail[1].from == "=?UTF-8?B?T25hIE9uYWl0xJc=?= <" + kMe + ">" || mail[1].from == "Ona Onaitė <" + kMe + ">")
      << mail[1].from;
  EXPECT_EQ(mail[1].subject, "Galbūt: Planas");
  // The name now appears as CN as well; the first reply, sent without a name, had PARTSTAT
  // followed directly by the address.
  EXPECT_NE(mail[1].ics.find("ATTENDEE;PARTSTAT=TENTATIVE;CN=\"Ona Onaitė\":mailto:" + kMe), std::string::npos);
  EXPECT_EQ(row().status, "tentative");
}

TEST_F(Answering, DeclineImportsNothing) {
  auto a = answer("declined");
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_TRUE(changes().empty());
  // An invitation that has no event in the calendar is not imported just to be declined, so there
  // is no id to return. The organizer still gets the reply.
  EXPECT_EQ(a.value["gcal_id"], "");
  ASSERT_EQ(sent().size(), 1u);
  EXPECT_EQ(sent()[0].subject, "Atmesta: Planas");
}

TEST_F(Answering, OrganizersEventIsPatchedForAllWithoutMail) {
  // An event with the invitation's uid that this program did not import. The user's entry is
  // written in other letter case and must still be found, or the answer would fall back to mail as
  // it does for u-2 below.
  google.calendar().add_event(kMe, {{"iCalUID", "u-1"},
                                    {"id", "orgs"},
                                    {"attendees", json::array({{{"email", kOrganizer}, {"organizer", true}},
                                                               {{"email", "ONA@pastas.lt"}, {"responseStatus", "needsAction"}}})}});
  auto a = answer("accepted");
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_EQ(a.value["gcal_id"], "orgs");
  EXPECT_EQ(a.value["imported"], false);
  auto ch = changes();
  ASSERT_EQ(ch.size(), 1u);
  EXPECT_EQ(ch[0].target, "/calendar/v3/calendars/primary/events/orgs?sendUpdates=all");
  // Google's patch replaces the whole attendee array, so the other entries must be sent back
  // unchanged. Sending the user's entry alone would drop the organizer from the event.
  EXPECT_EQ(json::parse(ch[0].body)["attendees"][0], (json{{"email", kOrganizer}, {"organizer", true}}));
  EXPECT_TRUE(sent().empty());

  // No own entry (and no "self"): no patch, and the organizer gets mail.
  google.calendar().add_event(kMe, {{"iCalUID", "u-2"}, {"id", "orgs2"}, {"attendees", json::array({{{"email", "x@y.lt"}}})}});
  add_message("m2", ics("u-2", kFuture + "SUMMARY:Kitas\r\n"), 1000);
  auto b = answer("accepted", "m2");
  ASSERT_TRUE(b.ok) << b.error;
  // Still the single patch made for u-1; the answer to u-2 added none.
  EXPECT_EQ(changes().size(), 1u);
  ASSERT_EQ(sent().size(), 1u);
  EXPECT_EQ(sent()[0].subject, "Priimta: Kitas");
}

// One occurrence of a series: an instance of the series this program
// imported is its own copy (patched quietly, the organizer is mailed); an
// instance of the organizer's own series is answered through Google.
TEST_F(Answering, AnOccurrenceIsAnsweredWhereTheOrganizerHearsIt) {
  // Weekly from 2 March gives 2, 9 and 16 March, so the occurrence below is the third of the ten.
  // Its RECURRENCE-ID equals its start, meaning it was not moved.
  const std::string weekly = "DTSTART:20990302T090000Z\r\nDTEND:20990302T100000Z\r\nRRULE:FREQ=WEEKLY;COUNT=10\r\n";
  const std::string occurrence =
      "RECURRENCE-ID:20990316T090000Z\r\nSEQUENCE:1\r\nDTSTART:20990316T090000Z\r\n"
      "DTEND:20990316T100000Z\r\nSUMMARY:Savaitinis\r\n" +
      kMeAttending;
  for (bool own : {true, false}) {
    SCOPED_TRACE(own ? "own series" : "organizer's series");
    const std::string uid = own ? "u-own" : "u-org", tag = own ? "a" : "b";
    add_message("series-" + tag, ics(uid, weekly + kMeAttending + "SUMMARY:Savaitinis\r\n"), 1000);
    std::string series_event = "orgs-" + tag;
    // The two runs differ in where the series comes from: accepting it here makes the program
    // import it, while the other branch puts it into the calendar as the organizer's event.
    if (own) {
      auto s = answer("accepted", "series-" + tag);
      ASSERT_TRUE(s.ok) << s.error;
      ASSERT_EQ(s.value["imported"], true);
      series_event = s.value["gcal_id"];
    } else {
      google.calendar().add_event(kMe,
                                  {{"iCalUID", uid},
                                   {"id", series_event},
                                   {"recurrence", json::array({"RRULE:FREQ=WEEKLY;COUNT=10"})},
                                   {"attendees", json::array({{{"email", kMe}, {"responseStatus", "needsAction"}}})}});
    }
    add_message("one-" + tag, ics(uid, occurrence), 2000);
    // Accepting the own series has already sent a mail, so the answer to the occurrence is
    // measured as a difference from this count.
    const size_t mails = sent().size();
    google.clear_requests();
    auto d = answer("declined", "one-" + tag);
    ASSERT_TRUE(d.ok) << d.error;
    // The instance id is the series id, an underscore and the original start in UTC, for example
    // orgs-b_20990316T090000Z. The answer must land on this id and not on the series, or the other
    // weeks would be declined too.
    const std::string instance = series_event + "_20990316T090000Z";
    EXPECT_EQ(d.value["gcal_id"], instance);
    EXPECT_EQ(d.value["imported"], own);
    auto ch = changes();
    ASSERT_EQ(ch.size(), 1u);
    EXPECT_EQ(ch[0].target,
              "/calendar/v3/calendars/primary/events/" + instance + "?sendUpdates=" + (own ? "none" : "all"));
    EXPECT_EQ((*google.calendar().event(kMe, instance))["attendees"][0]["responseStatus"], "declined");
    auto mail = sent();
    ASSERT_EQ(mail.size(), mails + (own ? 1 : 0));
    if (own) {
      EXPECT_EQ(mail.back().subject, "Atmesta: Savaitinis");
      EXPECT_NE(mail.back().ics.find("RECURRENCE-ID"), std::string::npos);
    }
  }
}

TEST_F(Answering, CalendarFailureStillMails) {
  // With the calendar API off, the answer still succeeds because the mail carries it to the
  // organizer. The status is saved as accepted, and the calendar's failure is kept in the row with
  // a tag in front and a limit of 600 bytes.
  google.calendar().disable_api();
  auto a = answer("accepted");
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_EQ(a.value["error_kind"], "api");
  EXPECT_EQ(row().error.rfind("[kalendorius-api]", 0), 0u);
  EXPECT_LE(row().error.size(), 600u);
  EXPECT_EQ(row().status, "accepted");
  EXPECT_EQ(sent().size(), 1u);

  // A token refusal for the calendar: the mail's own token request succeeds.
  google.calendar().disable_api(false);
  // Dropping the cached access token makes the calendar step ask for a new one and so meet the
  // scripted refusal. An invalid_grant is reported as kind "permission", unlike the "api" above.
  f.state().auth().clear(f.state().account().secret_key());
  google.fail({"POST", "/token", 400, R"({"error":"invalid_grant","error_description":"Bad Request"})"});
  auto b = answer("declined");
  ASSERT_TRUE(b.ok) << b.error;
  EXPECT_EQ(b.value["error_kind"], "permission");
  EXPECT_EQ(sent().size(), 2u);
}

TEST_F(Answering, NoMailWithoutAnotherOrganizer) {
  add_message("mine", ics("u-3", kFuture + kMeAttending, "REQUEST", "ONA@pastas.lt"), 1000);
  // Written out by hand so that it has no ORGANIZER line. In "mine" the organizer is the user's
  // own address in other letter case; both leave nobody to mail, yet the answer is still saved.
  std::string no_org = "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:u-4\r\n" + kFuture + kMeAttending + "END:VEVENT\r\nEND:VCALENDAR\r\n";
  add_message("none", no_org, 1000);
  for (const char* id : {"mine", "none"}) {
    auto a = answer("accepted", id);
    ASSERT_TRUE(a.ok) << a.error;
    EXPECT_EQ(a.value["status"], "accepted");
  }
  EXPECT_TRUE(sent().empty());
}

TEST_F(Answering, FailedMailKeepsStatusButRemembersTheEvent) {
  // The calendar step has finished by the time the mail fails. The event id and the imported flag
  // are therefore kept, while the status stays at needsAction because the organizer has not been
  // told.
  google.fail({"POST", "/messages/send", 500, ""});
  auto a = answer("accepted");
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.error.rfind("Gmail klaida (500", 0), 0u) << a.error;
  db::InviteRow r = row();
  EXPECT_EQ(r.status, "needsAction");
  EXPECT_TRUE(r.imported);
  ASSERT_FALSE(r.gcal_id.empty());
  // The next answer knows the event is the program's own copy: no second import.
  google.clear_requests();
  auto b = answer("accepted");
  ASSERT_TRUE(b.ok) << b.error;
  EXPECT_EQ(b.value["gcal_id"], r.gcal_id);
  EXPECT_TRUE(google.requests_to("/import").empty());
}

}  // namespace
