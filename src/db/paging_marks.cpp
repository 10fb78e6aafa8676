// How far the older pages of each folder have been fetched without a gap.
#include <sqlite3.h>

#include "db/db.h"
#include "db/stmt.h"

namespace db {

// Expects the caller to hold mu_, which paging_mark takes before delegating here. A folder without
// a row gives an empty optional, so that case stays distinct from a database error.
Result<std::optional<PagingMark>> Db::paging_mark_locked(const std::string& folder) {
  TB_ASSIGN(Stmt st, Stmt::prepare(conn_, "SELECT generation, below, floor FROM paging_marks WHERE folder = ?1"));
  TB_TRY(st.bind(1, folder));
  TB_ASSIGN(bool row, st.step());
  if (!row) return std::optional<PagingMark>();
  PagingMark m;
  TB_ASSIGN(m.generation, col_i64(st.raw(), 0));
  TB_ASSIGN(m.below, col_i64(st.raw(), 1));
  TB_ASSIGN(m.floor, col_i64(st.raw(), 2));
  return std::optional<PagingMark>(m);
}

Result<std::optional<PagingMark>> Db::paging_mark(const std::string& folder) {
  std::lock_guard lock(mu_);
  return paging_mark_locked(folder);
}

Status Db::set_paging_mark(const std::string& folder, const PagingMark& mark) {
  std::lock_guard lock(mu_);
  // The upsert replaces all three values together, without comparing them to the stored ones: the
  // last write wins, even if it moves the mark back.
  return exec_bound(conn_,
                    "INSERT INTO paging_marks (folder, generation, below, floor) VALUES (?1, ?2, ?3, ?4) "
                    "ON CONFLICT(folder) DO UPDATE SET generation = excluded.generation, below = excluded.below, "
                    "floor = excluded.floor",
                    folder, mark.generation, mark.below, mark.floor);
}

Status Db::drop_paging_marks() {
  std::lock_guard lock(mu_);
  return exec_batch(conn_, "DELETE FROM paging_marks");
}

// Ids with no row in messages are left out of the map, so the result can be smaller than the
// input; a repeated id just writes its entry again.
Result<std::map<std::string, int64_t>> Db::dates_of(const std::vector<std::string>& ids) {
  std::lock_guard lock(mu_);
  TB_ASSIGN(Stmt st, Stmt::prepare(conn_, "SELECT internal_date FROM messages WHERE id = ?1"));
  std::map<std::string, int64_t> out;
  for (const auto& id : ids) {
    // One prepared statement serves the whole list. SQLite refuses to bind to a statement that has
    // been stepped and not reset.
    TB_TRY(st.reset());
    TB_TRY(st.bind(1, id));
    TB_ASSIGN(bool row, st.step());
    if (!row) continue;
    TB_ASSIGN(out[id], col_i64(st.raw(), 0));
  }
  return out;
}

}  // namespace db
