/*
 * Saves invitation rows through the fixture's store and checks how they are replaced, looked up,
 * given a new status and picked for reminders. A row is keyed by its message id, while several
 * rows may share one event uid, so many tests store rival rows of one uid and check which of them
 * a call returns or changes. Candidates take the other path: they start from stored messages with
 * calendar attachments and leave out those that already have an invite row.
 */
#include <gtest/gtest.h>

#include "db/store_fixture.h"

namespace {

using dbtest::msg;
using dbtest::raw_exec;
using dbtest::StoreTest;
using V = std::vector<std::string>;

// By default this is an unanswered request lasting one hour (3600000 ms). Flags and fields not set
// here keep the defaults of InviteRow, so a test sets just what it is about.
db::InviteRow row(std::string message_id, std::string uid, int64_t start, int64_t date,
                  std::string method = "REQUEST", std::string status = "needsAction") {
  db::InviteRow r;
  r.message_id = std::move(message_id);
  r.uid = std::move(uid);
  r.method = std::move(method);
  r.status = std::move(status);
  r.summary = "Susirinkimas";
  r.organizer = "Ona <ona@pvz.lt>";
  r.start_ms = start;
  r.end_ms = start + 3600000;
  r.internal_date = date;
  r.ics = "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n";
  return r;
}

// Keeps the order of the rows, so comparing the result checks the sorting as well as the
// selection.
V ids(const std::vector<db::InviteRow>& rows) {
  V out;
  for (const auto& r : rows) out.push_back(r.message_id);
  return out;
}

TEST_F(StoreTest, InviteRowsAreReplacedWhole) {
  auto r = row("m1", "u1", 1000, 10);
  r.all_day = true;
  r.imported = true;
  r.reminded = true;
  r.gcal_id = "g1";
  r.error = "klaida";
  ASSERT_TRUE(db_->save_invite(r).ok());
  EXPECT_EQ(db_->invite("m1"), r);
  // The second row leaves the flags, gcal_id and error at their defaults. The comparison below
  // would fail if any of them survived from the first save.
  auto again = row("m1", "u1", 2000, 10, "REQUEST", "accepted");
  again.ics = "kitas";
  ASSERT_TRUE(db_->save_invite(again).ok());
  EXPECT_EQ(db_->invite("m1"), again);
  EXPECT_EQ(one("SELECT count(*) FROM invites"), "1");
  EXPECT_FALSE(db_->invite("nera").has_value());

  nlohmann::ordered_json j = r;
  EXPECT_EQ(j.size(), 15u);
  EXPECT_FALSE(j.contains("ics"));
  EXPECT_EQ(j["all_day"], true);
  // ordered_json keeps keys in insertion order, so this pins the last field written as well as its
  // presence.
  EXPECT_EQ((--j.end()).key(), "reminded");
}

TEST_F(StoreTest, LatestOtherInviteOfAnEvent) {
  for (const auto& r : {row("m1", "u", 0, 10), row("m2", "u", 0, 30, "CANCEL"),
                        row("m3", "u", 0, 20, "cancel"), row("m4", "u", 0, 25),
                        row("x", "other", 0, 99)}) {
    ASSERT_TRUE(db_->save_invite(r).ok());
  }
  // m2 has the newest date of this uid, 30, but is a CANCEL, so m4 at 25 wins. No row is called
  // m9, so nothing is left out by id, and x at 99 belongs to another event.
  EXPECT_EQ(db_->latest_invite_for_uid("u", "m9")->message_id, "m4");
  EXPECT_EQ(db_->latest_invite_for_uid("u", "m4")->message_id, "m3");  // lower case is no CANCEL
  EXPECT_FALSE(db_->latest_invite_for_uid("nera", "m1").has_value());
}

TEST_F(StoreTest, StatusOfOtherRowsOfTheEvent) {
  for (const auto& r : {row("m", "u", 0, 1, "REQUEST", "accepted"), row("a", "u", 0, 2, "REQUEST", "declined"),
                        row("b", "u", 0, 3, "REQUEST", "cancelled"), row("c", "u", 0, 4),
                        row("o", "other", 0, 5)}) {
    ASSERT_TRUE(db_->save_invite(r).ok());
  }
  // The last argument names the row to spare: m stays accepted. Of the others with this uid, a and
  // c change, while b keeps its cancelled status.
  ASSERT_TRUE(db_->set_uid_status("u", "superseded", "m").ok());
  EXPECT_EQ(one("SELECT group_concat(message_id || '=' || status, ' ') FROM (SELECT * FROM invites "
                "ORDER BY message_id)"),
            "a=superseded b=cancelled c=superseded m=accepted o=needsAction");
}

TEST_F(StoreTest, RowsOfOneUidAndTheirStatus) {
  for (const auto& r : {row("m", "u", 0, 1, "REQUEST", "accepted"), row("a", "u", 0, 3, "REQUEST", "declined"),
                        row("b", "u", 0, 2, "REQUEST", "cancelled"), row("o", "other", 0, 5)}) {
    ASSERT_TRUE(db_->save_invite(r).ok());
  }
  // Newest first by internal_date: a at 3, b at 2, m at 1.
  EXPECT_EQ(ids(db_->invites_for_uid("u")), (V{"a", "b", "m"}));
  EXPECT_TRUE(db_->invites_for_uid("nera").empty());
  // Only the named rows change, and a cancelled one stays cancelled; an id
  // with a quote is data, not SQL.
  ASSERT_TRUE(db_->set_invite_status({"a", "b", "o", "x' OR '1'='1"}, "superseded").ok());
  // An empty id list succeeds and changes no row.
  ASSERT_TRUE(db_->set_invite_status({}, "superseded").ok());
  EXPECT_EQ(one("SELECT group_concat(message_id || '=' || status, ' ') FROM (SELECT * FROM invites "
                "ORDER BY message_id)"),
            "a=superseded b=cancelled m=accepted o=superseded");
}

TEST_F(StoreTest, ReminderWindow) {
  const int64_t T = 1'700'000'000'000;
  ASSERT_TRUE(db_->save_invite(row("m", "u", T, 1)).ok());
  // A reminder is due from start - lead up to, but not including, start + 300000 ms. With a lead
  // of 900000, T - 900000 is due and T - 900001 is not; T + 299999 is still due and T + 300000 is
  // too late, whatever the lead.
  struct Case {
    int64_t now, lead;
    bool due;
  } cases[] = {
      {T - 900000, 900000, true},  {T + 299999, 900000, true},  {T - 900001, 900000, false},
      {T + 300000, 900000, false}, {T, 0, true},                {T - 1, 0, false},
      {T + 299999, 0, true},
  };
  for (const auto& c : cases) {
    auto due = db_->due_reminders(c.now, c.lead);
    ASSERT_TRUE(due.ok());
    EXPECT_EQ(due->size(), c.due ? 1u : 0u) << "now=T" << (c.now - T) << " lead=" << c.lead;
  }
}

TEST_F(StoreTest, OnlyOpenTimedInvitationsAreDue) {
  const int64_t T = 1'700'000'000'000;
  auto all_day = row("allday", "u1", T, 1);
  all_day.all_day = true;
  auto reminded = row("done", "u2", T, 1);
  reminded.reminded = true;
  for (const auto& r :
       {all_day, reminded, row("declined", "u3", T, 1, "REQUEST", "declined"),
        row("cancelled", "u4", T, 1, "REQUEST", "cancelled"),
        row("superseded", "u5", T, 1, "REQUEST", "superseded"), row("cancel", "u6", T, 1, "CANCEL"),
        row("add", "u7", T, 1, "ADD"), row("pub", "u8", T, 1, "PUBLISH", "tentative"),
        row("old", "u9", T, 10, "REQUEST", "accepted"), row("new", "u9", T, 20)}) {
    ASSERT_TRUE(db_->save_invite(r).ok());
  }
  // Every row starts at T, so all of them lie inside the window and each one missing from the
  // result is left out for its own flag, status or method. The three that remain come in falling
  // internal_date: 20, 10, 1.
  auto due = db_->due_reminders(T, 60000);
  ASSERT_TRUE(due.ok());
  EXPECT_EQ(ids(*due), (V{"new", "old", "pub"}));
  // Marking goes by uid, so both "new" and "old" of u9 drop out at once.
  ASSERT_TRUE(db_->mark_reminded("u9").ok());
  EXPECT_EQ(ids(*db_->due_reminders(T, 60000)), V{"pub"});
}

TEST_F(StoreTest, InviteCandidates) {
  auto with = [](std::string id, int64_t date, std::string labels, std::string file, std::string type) {
    auto m = msg(std::move(id), "t", date, std::move(labels));
    m.attachments = {{"a", std::move(file), std::move(type), 1, std::nullopt}};
    return m;
  };
  // Calendar words in the message's own text do not count; it has no attachment and must not
  // become a candidate.
  auto body_only = msg("body", "t", 60, "INBOX", "invite.ics text/calendar");
  body_only.body_text = "text/calendar";
  for (const auto& m : {with("cal", 50, "INBOX", "kvietimas.txt", "TEXT/CALENDAR"),
                        with("ics", 55, "INBOX", "SUSITIKIMAS.ICS", "application/octet-stream"),
                        with("appics", 56, "", "x", "application/ics"),
                        with("icsx", 57, "INBOX", "notes.icsx", "text/plain"),
                        with("sent", 58, "SENT", "a.ics", "text/calendar"),
                        with("trash", 59, "TRASH", "a.ics", "text/calendar"),
                        with("spam", 59, "SPAM,INBOX", "a.ics", "text/calendar"),
                        with("early", 10, "INBOX", "a.ics", "text/calendar"), body_only,
                        with("seen", 61, "INBOX", "a.ics", "text/calendar")}) {
    put(m);
  }
  ASSERT_TRUE(db_->save_invite(row("seen", "u", 0, 61)).ok());
  // A calendar type or a file name ending in .ics is enough, in either letter case, and a message
  // without labels still qualifies. "early" at 10 lies before the lower bound of 20, and "seen"
  // already has its invite row.
  EXPECT_EQ(*db_->invite_candidates(20, 30), (V{"cal", "ics", "appics"}));
  EXPECT_EQ(*db_->invite_candidates(20, 2), (V{"cal", "ics"}));
}

TEST_F(StoreTest, CandidatesComeOldestFirstInBatches) {
  for (int i = 0; i < 40; ++i) {
    auto m = msg("m" + std::to_string(i), "t", 1000 + i);
    m.attachments = {{"a", "invite.ics", "text/calendar", 1, std::nullopt}};
    put(m);
  }
  auto first = db_->invite_candidates(0, 30);
  ASSERT_TRUE(first.ok());
  ASSERT_EQ(first->size(), 30u);
  EXPECT_EQ(first->front(), "m0");
  EXPECT_EQ(first->back(), "m29");
  // Saving a row takes its message out of the candidates. The same call with the same bound
  // therefore moves on to the 40 - 30 = 10 messages left, without a cursor.
  for (const auto& id : *first) ASSERT_TRUE(db_->save_invite(row(id, "u", 0, 0)).ok());
  auto rest = db_->invite_candidates(0, 30);
  ASSERT_EQ(rest->size(), 10u);
  EXPECT_EQ(rest->front(), "m30");
}

TEST_F(StoreTest, InviteFailures) {
  ASSERT_TRUE(db_->save_invite(row("m", "u", 0, 0)).ok());
  raw_exec(path_, "DROP TABLE invites;");
  db_->message_count();
  // Lookups returning an optional or a plain vector show a database failure as nothing found, so
  // callers cannot tell the two apart. The other calls checked here report it as an error.
  EXPECT_FALSE(db_->invite("m").has_value());
  EXPECT_FALSE(db_->latest_invite_for_uid("u", "x").has_value());
  EXPECT_EQ(db_->save_invite(row("m", "u", 0, 0)).error(), "DB klaida: no such table: invites");
  EXPECT_FALSE(db_->due_reminders(0, 0).ok());
  EXPECT_FALSE(db_->invite_candidates(0, 1).ok());
  EXPECT_FALSE(db_->mark_reminded("u").ok());
  EXPECT_TRUE(db_->invites_for_uid("u").empty());
  EXPECT_FALSE(db_->set_invite_status({"m"}, "cancelled").ok());
}

}  // namespace
