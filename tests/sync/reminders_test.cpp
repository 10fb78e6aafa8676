/*
 * Runs remind_meetings over two temporary mailbox stores at a given moment. The environment
 * supplies the lead in minutes, the stores to search and a sink that collects notices in shown.
 * Tests look both at what was shown and at the reminded mark left in the stores, since later
 * passes over the same stores must stay quiet.
 */
#include "sync/reminders.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "sync/store_fixture.h"

namespace {

using mailsync::Notice;

// 2026-12-15 10:00:00 in Vilnius.
constexpr int64_t kReminderNow = 1797321600000;
constexpr int64_t kMin = 60000;

// dir is declared before the stores so that it is built first and destroyed after them; their
// files lie inside it.
struct Reminders : ::testing::Test {
  testing_support::TempDir dir;
  db::DbPtr a = testing_support::open_store(dir, "a.sqlite3");
  db::DbPtr b = testing_support::open_store(dir, "b.sqlite3");
  std::optional<int64_t> minutes = 15;
  std::vector<Notice> shown;

  void SetUp() override {
    setenv("TZ", "Europe/Vilnius", 1);
    tzset();
  }
  mailsync::ReminderEnv env() {
    // The lambdas read the fixture at call time, so a test may change minutes between passes. They
    // hold this and must not outlive the fixture.
    return {[this] { return minutes; }, [this] { return std::vector<db::DbPtr>{a, b}; },
            [this](const Notice& n) { shown.push_back(n); }};
  }
  // Saves an accepted half-hour meeting. Rows with the same uid are versions of one meeting, and
  // internal_date tells which is newest.
  void invite(db::Db& store, const std::string& msg, const std::string& uid, int64_t start,
              const std::string& location = "", int64_t internal_date = 1) {
    db::InviteRow r;
    r.message_id = msg;
    r.uid = uid;
    r.method = "REQUEST";
    r.summary = "Susitikimas " + uid;
    r.location = location;
    r.start_ms = start;
    r.end_ms = start + 30 * kMin;
    r.status = "accepted";
    r.internal_date = internal_date;
    ASSERT_TRUE(store.save_invite(r).ok());
  }
  bool reminded(db::Db& store, const std::string& msg) { return store.invite(msg).value().reminded; }
};

TEST_F(Reminders, AnnouncesDueMeetingsOnceWithRoundedMinutes) {
  invite(*a, "m1", "u1", kReminderNow + 14 * kMin + 30000, "Salė 2");
  invite(*a, "m2", "u2", kReminderNow - 2 * kMin);
  invite(*a, "m3", "u3", kReminderNow + 16 * kMin);  // not yet
  mailsync::remind_meetings(env(), kReminderNow);
  ASSERT_EQ(shown.size(), 2u);
  // Sorting by title keeps the checks independent of the order in which the pass announces
  // meetings.
  std::sort(shown.begin(), shown.end(), [](const Notice& x, const Notice& y) { return x.title < y.title; });
  EXPECT_EQ(shown[0], (Notice{"Po 15 min.: Susitikimas u1", "10:14 · Salė 2"}));
  EXPECT_EQ(shown[1], (Notice{"Prasideda: Susitikimas u2", "09:58"}));
  EXPECT_TRUE(reminded(*a, "m1"));
  EXPECT_FALSE(reminded(*a, "m3"));
  shown.clear();
  // One second later both meetings are still within the window, so silence here shows that a
  // meeting is announced once.
  mailsync::remind_meetings(env(), kReminderNow + 1000);
  EXPECT_TRUE(shown.empty());
}

// The tail after the start is open at five minutes: a meeting that began exactly then is dropped,
// one that began 4 min 59 s ago is announced. With a lead of 0, one starting a millisecond from
// now is not yet due.
TEST_F(Reminders, FiveMinuteTailAndZeroLead) {
  invite(*a, "began-5", "u1", kReminderNow - 5 * kMin);
  invite(*a, "began-4", "u2", kReminderNow - 4 * kMin - 59000);
  minutes = 0;
  invite(*a, "soon", "u3", kReminderNow + 1);
  mailsync::remind_meetings(env(), kReminderNow);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].title, "Prasideda: Susitikimas u2");
  EXPECT_FALSE(reminded(*a, "began-5"));
  EXPECT_FALSE(reminded(*a, "soon"));
}

TEST_F(Reminders, NegativeLeadOrUnreadablePreferencesAnnounceNothing) {
  invite(*a, "m1", "u1", kReminderNow + kMin);
  // The empty optional stands for preferences that could not be read. The meeting is a minute
  // away, so the default lead of 15 would have announced it.
  for (std::optional<int64_t> m : {std::optional<int64_t>(-1), std::optional<int64_t>()}) {
    minutes = m;
    mailsync::remind_meetings(env(), kReminderNow);
    EXPECT_TRUE(shown.empty());
    EXPECT_FALSE(reminded(*a, "m1"));
  }
}

TEST_F(Reminders, OneMeetingIsAnnouncedOnceAcrossVersionsAndMailboxes) {
  invite(*a, "old-version", "u1", kReminderNow + 5 * kMin, "", 100);
  invite(*a, "new-version", "u1", kReminderNow + 5 * kMin, "Nauja salė", 200);
  invite(*b, "copy-in-b", "u1", kReminderNow + 5 * kMin, "Nauja salė", 200);
  mailsync::remind_meetings(env(), kReminderNow);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].body, "10:05 · Nauja salė");  // from the newest invitation
  // Older versions and copies in other mailboxes are marked too; left unmarked, one could be
  // announced by the next pass.
  EXPECT_TRUE(reminded(*a, "old-version"));
  EXPECT_TRUE(reminded(*b, "copy-in-b"));
  mailsync::remind_meetings(env(), kReminderNow + 30000);
  EXPECT_EQ(shown.size(), 1u);
}

}  // namespace
