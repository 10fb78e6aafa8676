// Projects, thread assignments and cached thread summaries.
#include <sqlite3.h>

#include "db/db.h"
#include "db/stmt.h"
#include "util/fmt.h"
#include "util/text.h"

namespace db {

// Rows come in saved position order, with the id breaking ties. The thread count is a subquery
// over thread_project, so a project without threads is still listed, with 0.
Result<std::vector<Project>> Db::projects() {
  std::lock_guard lock(mu_);
  TB_ASSIGN(Stmt st, Stmt::prepare(conn_,
                                   "SELECT p.id, p.name, p.description, (SELECT COUNT(*) FROM "
                                   "thread_project tp WHERE tp.project_id = p.id) FROM projects p "
                                   "ORDER BY p.position ASC, p.id ASC"));
  std::vector<Project> out;
  for (;;) {
    TB_ASSIGN(bool row, st.step());
    if (!row) break;
    Project p;
    TB_ASSIGN(p.id, col_i64(st.raw(), 0));
    TB_ASSIGN(p.name, col_text(st.raw(), 1));
    TB_ASSIGN(p.description, col_text(st.raw(), 2));
    TB_ASSIGN(p.threads, col_i64(st.raw(), 3));
    out.push_back(std::move(p));
  }
  return out;
}

namespace {

// Makes the projects table match the list in several statements, so it relies on save_projects to
// wrap them in a transaction.
Status save_steps(sqlite3* conn, const std::vector<Project>& projects, bool reassign) {
  // The keep list holds only integers formatted here.
  std::string keep;
  // Ids 3, 0 and 7 give "3,7": new projects have no row to keep yet.
  for (const auto& p : projects) {
    if (p.id <= 0) continue;
    if (!keep.empty()) keep += ",";
    keep += std::to_string(p.id);
  }
  // With no existing project in the list, 0 stands in, and every assignment to a positive project
  // id is deleted.
  if (keep.empty()) keep = "0";
  // Rows with project_id 0 are spared here; the last step deals with those that are not manual.
  TB_TRY(exec_batch(conn, util::fmt("DELETE FROM thread_project WHERE project_id > 0 AND "
                                    "project_id NOT IN ({})",
                                    keep).c_str()));
  // This must run before the inserts below, whose new ids are not in the keep list and would be
  // deleted.
  TB_TRY(exec_batch(conn, util::fmt("DELETE FROM projects WHERE id NOT IN ({})", keep).c_str()));
  for (size_t i = 0; i < projects.size(); ++i) {
    const auto& p = projects[i];
    std::string name(util::text::trim_ascii(p.name));
    // A blank name inserts nothing, and an existing project keeps its old row, since its id is in
    // the keep list. Positions may then have gaps, such as 0 and 2, which leaves the order intact.
    if (name.empty()) continue;
    std::string desc(util::text::trim_ascii(p.description));
    auto pos = static_cast<int64_t>(i);
    if (p.id <= 0) {
      TB_TRY(exec_bound(conn, "INSERT INTO projects (name, description, position) VALUES (?1, ?2, ?3)",
                        name, desc, pos));
    } else {
      TB_TRY(exec_bound(conn, "UPDATE projects SET name = ?2, description = ?3, position = ?4 WHERE id = ?1",
                        p.id, name, desc, pos));
    }
  }
  // Manual assignments survive either way. Without reassign, only the automatic rows that name no
  // project are cleared.
  if (reassign) return exec_batch(conn, "DELETE FROM thread_project WHERE manual = 0");
  return exec_batch(conn, "DELETE FROM thread_project WHERE manual = 0 AND project_id = 0");
}

}  // namespace

Status Db::save_projects(const std::vector<Project>& projects, bool reassign) {
  std::lock_guard lock(mu_);
  TB_TRY(exec_batch(conn_, "BEGIN DEFERRED"));
  Status s = save_steps(conn_, projects, reassign);
  if (s.ok()) s = exec_batch(conn_, "COMMIT");
  // A failed COMMIT can leave the transaction open, while some errors make SQLite roll back by
  // itself. Autocommit being off means one is still open and must be ended before the connection
  // is used again.
  if (!s.ok() && !sqlite3_get_autocommit(conn_)) {
    sqlite3_exec(conn_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  return s;
}

// A missing row, a stored id of 0 or less and a database error all give nullopt, so callers can't
// tell them apart.
std::optional<int64_t> Db::thread_project(const std::string& thread_id) {
  std::lock_guard lock(mu_);
  auto st = Stmt::prepare(conn_, "SELECT project_id FROM thread_project WHERE thread_id = ?1");
  if (!st.ok() || !st->bind(1, thread_id).ok()) return std::nullopt;
  auto row = st->step();
  if (!row.ok() || !*row) return std::nullopt;
  auto id = col_i64(st->raw(), 0);
  if (!id.ok() || *id <= 0) return std::nullopt;
  return *id;
}

Status Db::set_thread_project(const std::string& thread_id, int64_t project_id, bool manual) {
  std::lock_guard lock(mu_);
  // An automatic assignment never replaces a manual one: the WHERE turns that update into a no-op,
  // not an error. A manual one replaces either kind.
  return exec_bound(conn_,
                    "INSERT INTO thread_project (thread_id, project_id, manual) VALUES (?1, ?2, ?3) "
                    "ON CONFLICT(thread_id) DO UPDATE SET project_id = excluded.project_id, "
                    "manual = excluded.manual "
                    "WHERE thread_project.manual = 0 OR excluded.manual = 1",
                    thread_id, project_id, manual);
}

std::optional<std::string> Db::thread_summary(const std::string& thread_id,
                                              const std::string& newest_id) {
  std::lock_guard lock(mu_);
  // The summary counts only while last_id equals the given newest id; once that changes, the
  // lookup misses.
  auto st = Stmt::prepare(conn_, "SELECT summary FROM thread_summary WHERE thread_id = ?1 AND last_id = ?2");
  if (!st.ok() || !st->bind(1, thread_id).ok() || !st->bind(2, newest_id).ok()) return std::nullopt;
  auto row = st->step();
  if (!row.ok() || !*row) return std::nullopt;
  auto s = col_text(st->raw(), 0);
  if (!s.ok()) return std::nullopt;
  return std::move(s).value();
}

Status Db::set_thread_summary(const std::string& thread_id, const std::string& newest_id,
                              const std::string& summary) {
  std::lock_guard lock(mu_);
  // Each thread holds one summary, so saving for a new newest_id overwrites the previous one.
  return exec_bound(conn_,
                    "INSERT INTO thread_summary (thread_id, last_id, summary) VALUES (?1, ?2, ?3) "
                    "ON CONFLICT(thread_id) DO UPDATE SET last_id = excluded.last_id, "
                    "summary = excluded.summary",
                    thread_id, newest_id, summary);
}

}  // namespace db
