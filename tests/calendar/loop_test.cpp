/*
 * Takes one mailed invitation through a sync, the scan that loads it into an invite row and
 * imports it, and the reminder pass that announces the meeting. The fixture joins the calendar
 * jobs to the application state before the sync, and the test drains background work before it
 * reads results. The steps share the invite row, whose reminded flag is set once the announcement
 * is made.
 */
#include <gtest/gtest.h>

#include "util/runtime.h"
#include "calendar/jobs.h"
#include "calendar_fixture.h"
#include "fakes/recording_notifier.h"
#include "sync/invites.h"
#include "sync/jobs.h"
#include "sync/loop.h"

namespace {

using namespace cal_test;

// A meeting a day ahead, sent as Gmail delivers it.
std::string mail_with_invitation(int64_t start_ms) {
  // Floored to whole seconds because %S prints a fraction for a millisecond time, and the
  // iCalendar form has no place for one.
  auto stamp = [](int64_t ms) {
    return date::format("%Y%m%dT%H%M%SZ", std::chrono::floor<std::chrono::seconds>(
                                             date::sys_time<std::chrono::milliseconds>{std::chrono::milliseconds{ms}}));
  };
  std::string text = ics("u-loop", "DTSTART:" + stamp(start_ms) + "\r\nDTEND:" + stamp(start_ms + 3600000) + "\r\n" +
                                        kMeAttending + "SUMMARY:Savaitinis\r\nLOCATION:Salė 2\r\n");
  return "From: Jonas <" + kOrganizer + ">\r\nTo: " + kMe + "\r\nSubject: Kvietimas\r\nMIME-Version: 1.0\r\n"
         "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\nx\r\n"
         "--b\r\nContent-Type: text/calendar; method=REQUEST; name=invite.ics\r\n"
         "Content-Disposition: attachment; filename=invite.ics\r\n\r\n" +
         text + "--b--\r\n";
}

class Background : public CalendarFixture {
 protected:
  void SetUp() override {
    CalendarFixture::SetUp();
    app::JobsEnv jobs{.notifier = notifier};
    calendar::join_jobs(jobs);
    f.state().set_jobs_env(std::move(jobs));
    // A namespace variable outlives the fixture, so it is reset before each test.
    mailsync::INVITES_RUNNING = false;
  }
  void TearDown() override {
    // Runs before the fixture's members are destroyed, while the notifier and the state still
    // exist.
    rt::drain();
  }
  std::shared_ptr<fakes::RecordingNotifier> notifier = std::make_shared<fakes::RecordingNotifier>();
};

TEST_F(Background, SyncedInvitationIsLoadedOnceAndAnnouncedOnce) {
  const int64_t now = mailsync::now_ms();
  // Rounded down to a whole minute, since the mail carries whole seconds and start_ms is compared
  // exactly: now = 90500 gives minute 1, plus 1440 is 1441, so 86460000.
  const int64_t start = (now / 60000 + 24 * 60) * 60000;
  wrote_to(kOrganizer);
  google.add_message(kMe, mail_with_invitation(start), {"INBOX", "UNREAD"}, "", now - 60000);

  auto synced = f.call("sync");
  ASSERT_TRUE(synced.ok) << synced.error;
  rt::drain();
  auto ids = google.message_ids(kMe);
  ASSERT_EQ(ids.size(), 1u);
  auto row = f.state().db()->invite(ids[0]);
  ASSERT_TRUE(row) << "the scan loaded nothing";
  EXPECT_EQ(row->summary, "Savaitinis");
  EXPECT_EQ(row->start_ms, start);
  EXPECT_TRUE(row->imported);
  EXPECT_EQ(google.requests_to("/import").size(), 1u);

  // A second scan leaves the stored row as it is.
  (void)mailsync::process_invites(mailsync::invite_env(f.state_ptr()));
  EXPECT_EQ(f.state().db()->invite(ids[0]), row);
  EXPECT_EQ(google.requests_to("/import").size(), 1u);

  // Reminders 15 minutes ahead by default: not yet 16 minutes before, once
  // at 14 minutes before, never again.
  auto env = mailsync::reminder_env(f.state_ptr());
  mailsync::remind_meetings(env, start - 16 * 60000);
  EXPECT_TRUE(notifier->shown().empty());
  mailsync::remind_meetings(env, start - 14 * 60000);
  ASSERT_EQ(notifier->shown().size(), 1u);
  const auto shown = notifier->shown();
  const auto& [title, body] = shown[0];
  EXPECT_NE((title + " " + body).find("Savaitinis"), std::string::npos) << title << " / " << body;
  // 13 minutes and 1 minute before are still within the 15, so the count stays at one only if the
  // earlier reminder is remembered.
  mailsync::remind_meetings(env, start - 13 * 60000);
  mailsync::remind_meetings(env, start - 60000);
  EXPECT_EQ(notifier->shown().size(), 1u);
  EXPECT_TRUE(f.state().db()->invite(ids[0])->reminded);
}

}  // namespace
