// Stored calendar invitations and the meeting reminders over them.
#include <sqlite3.h>

#include <nlohmann/json.hpp>

#include "db/db.h"
#include "db/stmt.h"
#include "util/fmt.h"

namespace db {

namespace {

// The order is a contract: invite_row reads these columns by position 0 to 16, and save_invite
// binds its values to ?1 to ?17 in the same order. A column added or moved here has to change in
// both.
constexpr const char* kInviteColumns =
    "message_id, uid, method, summary, location, organizer, start_ms, end_ms, all_day, status, "
    "gcal_id, imported, error, ics, internal_date, reminded, recurrence_id";

// Expects a statement with its parameters already bound, and steps it once. A failed step, an
// empty result and an unreadable row all come back as nothing, so callers cannot tell them apart.
std::optional<InviteRow> first_invite(Stmt& st) {
  auto row = st.step();
  if (!row.ok() || !*row) return std::nullopt;
  auto r = Db::invite_row(st.raw());
  if (!r.ok()) return std::nullopt;
  return std::move(r).value();
}

}  // namespace

// Columns are read by position, so the SELECT must list them as kInviteColumns does. The three
// flags are stored as integers and pass through int64_t locals; any value other than 0 counts as
// true.
Result<InviteRow> Db::invite_row(sqlite3_stmt* s) {
  InviteRow r;
  TB_ASSIGN(r.message_id, col_text(s, 0));
  TB_ASSIGN(r.uid, col_text(s, 1));
  TB_ASSIGN(r.method, col_text(s, 2));
  TB_ASSIGN(r.summary, col_text(s, 3));
  TB_ASSIGN(r.location, col_text(s, 4));
  TB_ASSIGN(r.organizer, col_text(s, 5));
  TB_ASSIGN(r.start_ms, col_i64(s, 6));
  TB_ASSIGN(r.end_ms, col_i64(s, 7));
  TB_ASSIGN(int64_t all_day, col_i64(s, 8));
  TB_ASSIGN(r.status, col_text(s, 9));
  TB_ASSIGN(r.gcal_id, col_text(s, 10));
  TB_ASSIGN(int64_t imported, col_i64(s, 11));
  TB_ASSIGN(r.error, col_text(s, 12));
  TB_ASSIGN(r.ics, col_text(s, 13));
  TB_ASSIGN(r.internal_date, col_i64(s, 14));
  TB_ASSIGN(int64_t reminded, col_i64(s, 15));
  TB_ASSIGN(r.recurrence_id, col_text(s, 16));
  r.all_day = all_day != 0;
  r.imported = imported != 0;
  r.reminded = reminded != 0;
  return r;
}

// REPLACE removes a row that clashes on a unique key and writes a whole new one. Nothing of the
// old row survives, so `status`, `reminded` and `error` must already hold in `r` what should be
// kept.
Status Db::save_invite(const InviteRow& r) {
  std::lock_guard lock(mu_);
  return exec_bound(conn_,
                    util::fmt("INSERT OR REPLACE INTO invites ({}) VALUES (?1, ?2, ?3, ?4, ?5, ?6, "
                              "?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17)",
                              kInviteColumns),
                    r.message_id, r.uid, r.method, r.summary, r.location, r.organizer, r.start_ms,
                    r.end_ms, r.all_day, r.status, r.gcal_id, r.imported, r.error, r.ics,
                    r.internal_date, r.reminded, r.recurrence_id);
}

std::optional<InviteRow> Db::invite(const std::string& message_id) {
  std::lock_guard lock(mu_);
  auto st = Stmt::prepare(conn_,
                          util::fmt("SELECT {} FROM invites WHERE message_id = ?1", kInviteColumns));
  if (!st.ok() || !st->bind(1, message_id).ok()) return std::nullopt;
  return first_invite(*st);
}

// The given message is left out so that a caller holding one invitation finds the newest other one
// of the same UID. Cancellations are passed over, and occurrences count along with the series
// because `recurrence_id` is not compared.
std::optional<InviteRow> Db::latest_invite_for_uid(const std::string& uid,
                                                   const std::string& message_id) {
  std::lock_guard lock(mu_);
  auto st = Stmt::prepare(conn_, util::fmt("SELECT {} FROM invites WHERE uid = ?1 AND message_id "
                                           "!= ?2 AND method != 'CANCEL' ORDER BY internal_date "
                                           "DESC LIMIT 1",
                                           kInviteColumns));
  if (!st.ok() || !st->bind(1, uid).ok() || !st->bind(2, message_id).ok()) return std::nullopt;
  return first_invite(*st);
}

// Covers the series and its occurrences alike, since only the UID is matched. The row of
// `message_id` keeps its status, and so does a row already cancelled.
Status Db::set_uid_status(const std::string& uid, const std::string& status,
                          const std::string& message_id) {
  std::lock_guard lock(mu_);
  return exec_bound(conn_,
                    "UPDATE invites SET status = ?2 WHERE uid = ?1 AND message_id != ?3 "
                    "AND status != 'cancelled'",
                    uid, status, message_id);
}

std::vector<InviteRow> Db::invites_for_uid(const std::string& uid) {
  std::lock_guard lock(mu_);
  std::vector<InviteRow> out;
  auto st = Stmt::prepare(
      conn_, util::fmt("SELECT {} FROM invites WHERE uid = ?1 ORDER BY internal_date DESC", kInviteColumns));
  if (!st.ok() || !st->bind(1, uid).ok()) return out;
  // A failed step ends the walk with the rows read so far, while a row that cannot be read is
  // skipped and the walk goes on.
  for (;;) {
    auto row = st->step();
    if (!row.ok() || !*row) break;
    auto r = invite_row(st->raw());
    if (r.ok()) out.push_back(std::move(r).value());
  }
  return out;
}

// The ids travel as one JSON array that json_each unpacks, so the statement has two parameters
// however many ids there are. An empty list returns before the lock is taken.
Status Db::set_invite_status(const std::vector<std::string>& message_ids, const std::string& status) {
  if (message_ids.empty()) return ok();
  std::lock_guard lock(mu_);
  return exec_bound(conn_,
                    "UPDATE invites SET status = ?2 WHERE message_id IN (SELECT value FROM json_each(?1)) "
                    "AND status != 'cancelled'",
                    nlohmann::json(message_ids).dump(), status);
}

// Finds messages with a calendar attachment that have no row in `invites` yet, oldest first.
// Saving a row under a message's id takes it out of the next call's result, so repeated calls can
// work through a backlog larger than `limit`.
Result<std::vector<std::string>> Db::invite_candidates(int64_t since, int64_t limit) {
  std::lock_guard lock(mu_);
  // Labels are one comma-separated text. Wrapping it in commas makes the search match whole
  // labels: "INBOX,SENT" becomes ",INBOX,SENT," and contains ",SENT,", while a label such as
  // "SENT2" does not match.
  TB_ASSIGN(Stmt st,
            Stmt::prepare(conn_,
                          "SELECT m.id FROM messages m WHERE m.internal_date >= ?1 "
                          "AND (m.attachments LIKE '%text/calendar%' OR m.attachments LIKE "
                          "'%application/ics%' OR m.attachments LIKE '%.ics\"%') "
                          "AND instr(',' || m.labels || ',', ',SENT,') = 0 "
                          "AND instr(',' || m.labels || ',', ',TRASH,') = 0 "
                          "AND instr(',' || m.labels || ',', ',SPAM,') = 0 "
                          "AND NOT EXISTS (SELECT 1 FROM invites i WHERE i.message_id = m.id) "
                          "ORDER BY m.internal_date ASC LIMIT ?2"));
  TB_TRY(st.bind(1, since));
  TB_TRY(st.bind(2, limit));
  std::vector<std::string> out;
  // `first` is true for the opening step only. A failure there is returned as the error; a later
  // one ends the loop and keeps the ids already gathered.
  for (bool first = true;; first = false) {
    auto row = st.step();
    if (!row.ok() && first) return row.take_err();  // the query could not start
    if (!row.ok() || !*row) break;
    auto id = col_text(st.raw(), 0);
    if (id.ok()) out.push_back(std::move(id).value());
  }
  return out;
}

// A meeting is due from `lead` before its start until just under 300000 ms after it, all times in
// milliseconds. With `now` 1000000 and `lead` 600000, starts from 700001 to 1600000 qualify.
// All-day, declined, cancelled and superseded rows never do. Several messages of one meeting may
// each give a row, the newest first.
Result<std::vector<InviteRow>> Db::due_reminders(int64_t now, int64_t lead) {
  std::lock_guard lock(mu_);
  TB_ASSIGN(Stmt st,
            Stmt::prepare(conn_,
                          util::fmt("SELECT {} FROM invites WHERE reminded = 0 AND all_day = 0 AND "
                                    "method IN ('REQUEST', 'PUBLISH') AND status IN "
                                    "('needsAction', 'accepted', 'tentative') AND "
                                    "start_ms - ?2 <= ?1 AND start_ms > ?1 - 300000 "
                                    "ORDER BY internal_date DESC",
                                    kInviteColumns)));
  TB_TRY(st.bind(1, now));
  TB_TRY(st.bind(2, lead));
  std::vector<InviteRow> out;
  // As in invite_candidates, only a failure of the first step is reported; an unreadable row is
  // left out without stopping the rest.
  for (bool first = true;; first = false) {
    auto row = st.step();
    if (!row.ok() && first) return row.take_err();  // the query could not start
    if (!row.ok() || !*row) break;
    auto r = invite_row(st.raw());
    if (r.ok()) out.push_back(std::move(r).value());
  }
  return out;
}

// Flags every message of the meeting at once, so that an older message of it does not come up in
// due_reminders again. An empty `recurrence_id` matches only rows of the series itself; its
// separately stored occurrences stay due.
Status Db::mark_reminded(const std::string& uid, const std::string& recurrence_id) {
  std::lock_guard lock(mu_);
  return exec_bound(conn_, "UPDATE invites SET reminded = 1 WHERE uid = ?1 AND recurrence_id = ?2", uid, recurrence_id);
}

}  // namespace db
