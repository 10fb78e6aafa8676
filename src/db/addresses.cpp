#include "db/addresses.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "db/stmt.h"

namespace db {

namespace {

constexpr const char* kNotSpam = "instr(',' || labels || ',', ',SPAM,') = 0";

// The row a statement giving from, to, cc, the SENT test, the date and the
// rowid stands on; false for an unreadable row.
bool view_of(sqlite3_stmt* s, AddressRowView& out) {
  for (int i = 0; i < 3; ++i)
    if (sqlite3_column_type(s, i) != SQLITE_TEXT) return false;
  for (int i = 3; i < 6; ++i)
    if (sqlite3_column_type(s, i) != SQLITE_INTEGER) return false;
  auto text = [&](int i) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
    return std::string_view(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(s, i)));
  };
  out = AddressRowView{text(0), text(1), text(2), sqlite3_column_int64(s, 3) != 0, sqlite3_column_int64(s, 4),
                       sqlite3_column_int64(s, 5)};
  return true;
}

// Steps to the next readable row; unreadable rows are passed over.
Result<bool> next_view(Stmt& st, AddressRowView& out) {
  for (;;) {
    TB_ASSIGN(bool row, st.step());
    if (!row) return false;
    if (view_of(st.raw(), out)) return true;
  }
}

// A row kept past its statement's next step.
struct OwnedRow {
  std::string from_addr, to_addr, cc;
  bool sent = false;
  int64_t internal_date = 0, rowid = 0;

  explicit OwnedRow(const AddressRowView& v)
      : from_addr(v.from_addr), to_addr(v.to_addr), cc(v.cc), sent(v.sent), internal_date(v.internal_date),
        rowid(v.rowid) {}
  AddressRowView view() const { return {from_addr, to_addr, cc, sent, internal_date, rowid}; }
};

// `from` is the messages table, named so that the planner walks what the
// caller means: the list's date index for all rows, the rowids for a range.
Result<Stmt> messages_newest(sqlite3* conn, const char* from, const char* where) {
  return Stmt::prepare(conn, std::string("SELECT from_addr, to_addr, cc, instr(',' || labels || ',', ',SENT,') > 0, "
                                         "internal_date, rowid FROM ") +
                                 from + " WHERE " + where + " AND " + kNotSpam +
                                 " ORDER BY internal_date DESC, rowid DESC LIMIT ?1");
}

bool newer(const AddressRowView& a, const AddressRowView& b) {
  if (a.internal_date != b.internal_date) return a.internal_date > b.internal_date;
  return a.rowid > b.rowid;
}

}  // namespace

Result<bool> fill_addresses(sqlite3* conn, int64_t max_rows) {
  TB_ASSIGN(Stmt cursor, Stmt::prepare(conn, "SELECT below FROM msg_addr_cursor"));
  TB_ASSIGN(bool has_cursor, cursor.step());
  if (!has_cursor) return err(ErrKind::local, e("msg_addr_cursor is empty"));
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

Status visit_newest_address_rows(sqlite3* conn, int64_t limit, const std::function<void(const AddressRowView&)>& fn) {
  if (limit <= 0) return ok();
  TB_ASSIGN(Stmt marks, Stmt::prepare(conn,
                                      "SELECT below, (SELECT coalesce(max(rowid), 0) FROM messages) FROM msg_addr_cursor"));
  TB_ASSIGN(bool has_cursor, marks.step());
  if (!has_cursor) return err(ErrKind::local, e("msg_addr_cursor is empty"));
  TB_ASSIGN(int64_t below, col_i64(marks.raw(), 0));
  TB_ASSIGN(int64_t last, col_i64(marks.raw(), 1));
  TB_TRY(marks.reset());

  AddressRowView r;
  // More messages above the cursor than asked for (a table not filled
  // far yet): the messages alone, newest first by the list's date index.
  if (last - below >= limit) {
    TB_ASSIGN(Stmt all, messages_newest(conn, "messages", "1"));
    TB_TRY(all.bind(1, limit));
    for (;;) {
      TB_ASSIGN(bool got, next_view(all, r));
      if (!got) return ok();
      fn(r);
    }
  }
  // Otherwise the few rows above the cursor, merged into the table's. By
  // their rowids: the date index would be walked to its end for them.
  std::vector<OwnedRow> rest;
  {
    TB_ASSIGN(Stmt above, messages_newest(conn, "messages NOT INDEXED", "rowid >= ?2"));
    TB_TRY(above.bind(1, limit));
    TB_TRY(above.bind(2, below));
    for (;;) {
      TB_ASSIGN(bool got, next_view(above, r));
      if (!got) break;
      rest.emplace_back(r);
    }
  }
  TB_ASSIGN(Stmt table, Stmt::prepare(conn,
                                      "SELECT from_addr, to_addr, cc, sent, internal_date, rid FROM msg_addr "
                                      "ORDER BY internal_date DESC, rid DESC LIMIT ?1"));
  TB_TRY(table.bind(1, limit));
  size_t taken = 0;
  int64_t given = 0;
  TB_ASSIGN(bool more, next_view(table, r));
  while (given < limit) {
    if (taken < rest.size() && (!more || newer(rest[taken].view(), r))) {
      fn(rest[taken++].view());
    } else if (more) {
      fn(r);
      TB_ASSIGN(more, next_view(table, r));
    } else {
      break;
    }
    ++given;
  }
  return ok();
}

Result<std::vector<AddressRow>> newest_address_rows(sqlite3* conn, int64_t limit) {
  std::vector<AddressRow> out;
  TB_TRY(visit_newest_address_rows(conn, limit, [&](const AddressRowView& v) {
    out.push_back({std::string(v.from_addr), std::string(v.to_addr), std::string(v.cc), v.sent, v.internal_date});
  }));
  return out;
}

}  // namespace db
