// Scheduled actions and the AI-usage records and report.
#include <sqlite3.h>

#include "db/db.h"
#include "db/stmt.h"
#include "util/fmt.h"

namespace db {

// Stores scheduled actions as rows of one table and moves them between kinds, and logs AI calls in
// another table that is summed into a report. Each Db method holds `mu_` from its first statement
// to its return, so the row id or change count it reads belongs to its own statement. The kind
// changes are conditional updates: their WHERE clause tests the old kind, and the change count
// tells the caller whether the row was still in it.
Result<int64_t> Db::add_scheduled(const std::string& kind, int64_t run_at,
                                  const std::string& payload, const std::string& label) {
  std::lock_guard lock(mu_);
  TB_TRY(exec_bound(conn_, "INSERT INTO scheduled (kind, run_at, payload, label) VALUES (?1, ?2, ?3, ?4)",
                    kind, run_at, payload, label));
  return static_cast<int64_t>(sqlite3_last_insert_rowid(conn_));
}

// Soonest first; rows with the same run_at come in no set order. One column that fails to read
// fails the whole list.
Result<std::vector<Scheduled>> Db::list_scheduled() {
  std::lock_guard lock(mu_);
  TB_ASSIGN(Stmt st, Stmt::prepare(conn_, "SELECT id, kind, run_at, payload, label, error FROM scheduled "
                                          "ORDER BY run_at ASC"));
  std::vector<Scheduled> out;
  for (;;) {
    TB_ASSIGN(bool row, st.step());
    if (!row) break;
    Scheduled s;
    TB_ASSIGN(s.id, col_i64(st.raw(), 0));
    TB_ASSIGN(s.kind, col_text(st.raw(), 1));
    TB_ASSIGN(s.run_at, col_i64(st.raw(), 2));
    TB_ASSIGN(s.payload, col_text(st.raw(), 3));
    TB_ASSIGN(s.label, col_text(st.raw(), 4));
    TB_ASSIGN(s.error, col_text(st.raw(), 5));
    out.push_back(std::move(s));
  }
  return out;
}

// An id with no row deletes nothing and is no SQL error.
Status Db::remove_scheduled(int64_t id) {
  std::lock_guard lock(mu_);
  return exec_bound(conn_, "DELETE FROM scheduled WHERE id = ?1", id);
}

// Test and change are one statement, so a row can be claimed only once: of two calls from "send"
// to "sending" for one id, the first gets true, the second matches no row and gets false.
Result<bool> Db::change_scheduled_kind(int64_t id, const std::string& from, const std::string& to) {
  std::lock_guard lock(mu_);
  TB_TRY(exec_bound(conn_, "UPDATE scheduled SET kind = ?3 WHERE id = ?1 AND kind = ?2", id, from, to));
  return sqlite3_changes(conn_) == 1;
}

// Kind and run_at stay as they are, so a "send" noted here is still due.
Status Db::set_scheduled_error(int64_t id, const std::string& error) {
  std::lock_guard lock(mu_);
  return exec_bound(conn_, "UPDATE scheduled SET error = ?2 WHERE id = ?1", id, error);
}

// A row in "sending" or "accepted" does not match, so a message on its way is not queued again. A
// second retry finds "send" and returns false.
Result<bool> Db::retry_scheduled(int64_t id, int64_t run_at) {
  std::lock_guard lock(mu_);
  TB_TRY(exec_bound(conn_, "UPDATE scheduled SET kind = 'send', run_at = ?2, error = '' WHERE id = ?1 AND kind IN ('failed', 'interrupted')", id,
                    run_at));
  return sqlite3_changes(conn_) == 1;
}

// Rows of every kind go, kept failed sends included.
Status Db::clear_scheduled() {
  std::lock_guard lock(mu_);
  return exec_batch(conn_, "DELETE FROM scheduled");
}

Status Db::add_usage(const UsageRec& r) {
  std::lock_guard lock(mu_);
  TB_ASSIGN(Stmt st, Stmt::prepare(conn_,
                                   "INSERT INTO ai_usage (ts, feature, provider, model, input_tokens, "
                                   "output_tokens, cost_usd, ok) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)"));
  TB_TRY(st.bind(1, r.ts));
  TB_TRY(st.bind(2, r.feature));
  TB_TRY(st.bind(3, r.provider));
  TB_TRY(st.bind(4, r.model));
  TB_TRY(st.bind(5, r.input_tokens));
  TB_TRY(st.bind(6, r.output_tokens));
  TB_TRY(st.bind(7, r.cost_usd));
  TB_TRY(st.bind(8, r.ok));
  return st.run();
}

namespace {

// Reads by position: the key first, then the five sums in the order of `kSums`.
Result<UsageRow> usage_row(sqlite3_stmt* s) {
  UsageRow r;
  TB_ASSIGN(r.key, col_text(s, 0));
  TB_ASSIGN(r.calls, col_i64(s, 1));
  TB_ASSIGN(r.input_tokens, col_i64(s, 2));
  TB_ASSIGN(r.output_tokens, col_i64(s, 3));
  TB_ASSIGN(r.cost_usd, col_f64(s, 4));
  TB_ASSIGN(r.errors, col_i64(s, 5));
  return r;
}

Result<std::vector<UsageRow>> usage_rows(sqlite3* conn, const std::string& sql, int64_t since) {
  TB_ASSIGN(Stmt st, Stmt::prepare(conn, sql));
  TB_TRY(st.bind(1, since));
  std::vector<UsageRow> out;
  for (;;) {
    TB_ASSIGN(bool row, st.step());
    if (!row) break;
    TB_ASSIGN(UsageRow r, usage_row(st.raw()));
    out.push_back(std::move(r));
  }
  return out;
}

// Needs no COALESCE beside GROUP BY, as a group has at least one row. `1 - ok` counts failures: ok
// values 1, 0, 1 add up to 1.
constexpr const char* kSums =
    "COUNT(*), SUM(input_tokens), SUM(output_tokens), SUM(cost_usd), SUM(1 - ok)";

}  // namespace

Result<UsageStats> Db::usage_stats(int64_t since) {
  std::lock_guard lock(mu_);
  UsageStats s;
  // Without GROUP BY one row comes back even when no call matches; SUM is then NULL, which
  // COALESCE turns into 0.
  TB_ASSIGN(auto total, usage_rows(conn_,
                                   "SELECT 'total', COUNT(*), COALESCE(SUM(input_tokens), 0), "
                                   "COALESCE(SUM(output_tokens), 0), COALESCE(SUM(cost_usd), 0), "
                                   "COALESCE(SUM(1 - ok), 0) FROM ai_usage WHERE ts >= ?1",
                                   since));
  if (!total.empty()) s.total = total.front();
  s.total.key = "total";
  TB_ASSIGN(s.by_feature,
            usage_rows(conn_, util::fmt("SELECT feature, {} FROM ai_usage WHERE ts >= ?1 GROUP BY "
                                        "feature ORDER BY COUNT(*) DESC",
                                        kSums),
                       since));
  // `ts` is in milliseconds and strftime takes seconds, hence the division. Dates written year
  // first sort by time as text.
  TB_ASSIGN(s.by_day,
            usage_rows(conn_, util::fmt("SELECT strftime('%Y-%m-%d', ts/1000, 'unixepoch', "
                                        "'localtime') AS day, {} FROM ai_usage WHERE ts >= ?1 "
                                        "GROUP BY day ORDER BY day ASC",
                                        kSums),
                       since));
  TB_ASSIGN(s.by_model,
            usage_rows(conn_, util::fmt("SELECT provider || ' · ' || model, {} FROM ai_usage WHERE "
                                        "ts >= ?1 GROUP BY provider, model ORDER BY COUNT(*) DESC",
                                        kSums),
                       since));
  return s;
}

}  // namespace db
