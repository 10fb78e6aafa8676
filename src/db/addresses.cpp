#include "db/addresses.h"

#include <algorithm>
#include <string>

#include "db/stmt.h"

namespace db {

namespace {

constexpr const char* kNotSpam = "instr(',' || labels || ',', ',SPAM,') = 0";

struct DatedRow {
  AddressRow row;
  int64_t rowid = 0;
};

// Rows of a statement giving from, to, cc, the SENT test, the date and the
// rowid; unreadable rows are passed over.
Result<bool> next_row(Stmt& st, DatedRow& out) {
  for (;;) {
    TB_ASSIGN(bool row, st.step());
    if (!row) return false;
    sqlite3_stmt* s = st.raw();
    auto from = col_text(s, 0), to = col_text(s, 1), cc = col_text(s, 2);
    auto sent = col_i64(s, 3), date = col_i64(s, 4), rowid = col_i64(s, 5);
    if (!from.ok() || !to.ok() || !cc.ok() || !sent.ok() || !date.ok() || !rowid.ok()) continue;
    out = DatedRow{{std::move(from).value(), std::move(to).value(), std::move(cc).value(), *sent != 0, *date}, *rowid};
    return true;
  }
}

// `from` is the messages table, named so that the planner walks what the
// caller means: the list's date index for all rows, the rowids for a range.
Result<Stmt> messages_newest(sqlite3* conn, const char* from, const char* where) {
  return Stmt::prepare(conn, std::string("SELECT from_addr, to_addr, cc, instr(',' || labels || ',', ',SENT,') > 0, "
                                         "internal_date, rowid FROM ") +
                                 from + " WHERE " + where + " AND " + kNotSpam +
                                 " ORDER BY internal_date DESC, rowid DESC LIMIT ?1");
}

bool newer(const DatedRow& a, const DatedRow& b) {
  if (a.row.internal_date != b.row.internal_date) return a.row.internal_date > b.row.internal_date;
  return a.rowid > b.rowid;
}

}  // namespace

Result<bool> fill_addresses(sqlite3* conn, int64_t max_rows) {
  TB_ASSIGN(Stmt cursor, Stmt::prepare(conn, "SELECT below FROM msg_addr_cursor"));
  TB_ASSIGN(bool has_cursor, cursor.step());
  if (!has_cursor) return err(e("msg_addr_cursor is empty"));
  TB_ASSIGN(int64_t below, col_i64(cursor.raw(), 0));
  TB_TRY(cursor.reset());
  // The first rowid past this step's rows, when rows are left after them;
  // else one past the last row (none when no row lies at the cursor or above).
  TB_ASSIGN(Stmt ahead, Stmt::prepare(conn,
                                      "SELECT (SELECT rowid FROM messages WHERE rowid >= ?1 ORDER BY rowid LIMIT 1 "
                                      "OFFSET ?2), (SELECT max(rowid) + 1 FROM messages WHERE rowid >= ?1)"));
  TB_TRY(ahead.bind(1, below));
  TB_TRY(ahead.bind(2, std::max<int64_t>(max_rows, 1)));
  TB_ASSIGN(bool row, ahead.step());
  if (!row || sqlite3_column_type(ahead.raw(), 1) == SQLITE_NULL) return false;
  const bool left = sqlite3_column_type(ahead.raw(), 0) != SQLITE_NULL;
  TB_ASSIGN(int64_t next, col_i64(ahead.raw(), left ? 0 : 1));
  TB_TRY(ahead.reset());
  if (next == below) return false;
  TB_TRY(exec_bound(conn,
                    std::string("INSERT OR REPLACE INTO msg_addr SELECT internal_date, rowid, instr(',' || labels || ',', "
                                "',SENT,') > 0, from_addr, to_addr, cc FROM messages WHERE rowid >= ?1 AND rowid < ?2 "
                                "AND ") + kNotSpam,
                    below, next));
  TB_TRY(exec_bound(conn, "UPDATE msg_addr_cursor SET below = ?1", next));
  return left;
}

Result<std::vector<AddressRow>> newest_address_rows(sqlite3* conn, int64_t limit) {
  std::vector<AddressRow> out;
  if (limit <= 0) return out;
  TB_ASSIGN(Stmt marks, Stmt::prepare(conn,
                                      "SELECT below, (SELECT coalesce(max(rowid), 0) FROM messages) FROM msg_addr_cursor"));
  TB_ASSIGN(bool has_cursor, marks.step());
  if (!has_cursor) return err(e("msg_addr_cursor is empty"));
  TB_ASSIGN(int64_t below, col_i64(marks.raw(), 0));
  TB_ASSIGN(int64_t last, col_i64(marks.raw(), 1));
  TB_TRY(marks.reset());

  DatedRow r;
  // More messages above the cursor than asked for (a table not filled
  // far yet): the messages alone, newest first by the list's date index.
  if (last - below >= limit) {
    TB_ASSIGN(Stmt all, messages_newest(conn, "messages", "1"));
    TB_TRY(all.bind(1, limit));
    for (;;) {
      TB_ASSIGN(bool got, next_row(all, r));
      if (!got) break;
      out.push_back(std::move(r.row));
    }
    return out;
  }
  // Otherwise the few rows above the cursor, merged into the table's. By
  // their rowids: the date index would be walked to its end for them.
  std::vector<DatedRow> rest;
  {
    TB_ASSIGN(Stmt above, messages_newest(conn, "messages NOT INDEXED", "rowid >= ?2"));
    TB_TRY(above.bind(1, limit));
    TB_TRY(above.bind(2, below));
    for (;;) {
      TB_ASSIGN(bool got, next_row(above, r));
      if (!got) break;
      rest.push_back(std::move(r));
    }
  }
  TB_ASSIGN(Stmt table, Stmt::prepare(conn,
                                      "SELECT from_addr, to_addr, cc, sent, internal_date, rid FROM msg_addr "
                                      "ORDER BY internal_date DESC, rid DESC LIMIT ?1"));
  TB_TRY(table.bind(1, limit));
  size_t taken = 0;
  TB_ASSIGN(bool more, next_row(table, r));
  while (static_cast<int64_t>(out.size()) < limit) {
    const bool from_rest = taken < rest.size() && (!more || newer(rest[taken], r));
    if (from_rest) {
      out.push_back(std::move(rest[taken++].row));
    } else if (more) {
      out.push_back(std::move(r.row));
      TB_ASSIGN(more, next_row(table, r));
    } else {
      break;
    }
  }
  return out;
}

}  // namespace db
