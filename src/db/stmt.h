#pragma once
// A small owner of one prepared statement (inside the store module only).
#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace db {

std::string e(const std::string& library_message);

// The library's message in the user's words by its result code (a full
// disk, a file that cannot be written or is damaged), the message kept
// after it; other codes keep the message alone.
std::string sqlite_text(int code, const std::string& library_message);

// The connection's current error as "DB klaida: {}".
inline Err conn_err(sqlite3* conn) {
  return err(ErrKind::local, e(sqlite_text(sqlite3_errcode(conn), sqlite3_errmsg(conn))));
}

class Stmt {
 public:
  static Result<Stmt> prepare(sqlite3* conn, std::string_view sql);
  Stmt(Stmt&& o) noexcept : conn_(o.conn_), st_(o.st_) { o.st_ = nullptr; }
  Stmt& operator=(Stmt&&) = delete;
  Stmt(const Stmt&) = delete;
  ~Stmt() { sqlite3_finalize(st_); }

  Status bind(int idx, std::string_view text);
  // The same without a copy: `text` must stay as it is until the statement
  // has run (a message's body, which can be very large). A text without a
  // NUL inside is bound as NUL-terminated: one bound by its length alone is
  // copied whole by the library as soon as a function or a text index reads it.
  Status bind_in_place(int idx, const std::string& text);
  Status bind(int idx, const std::string& text) { return bind(idx, std::string_view(text)); }
  Status bind(int idx, const char* text) { return bind(idx, std::string_view(text)); }
  Status bind(int idx, int64_t v);
  Status bind(int idx, int v) { return bind(idx, static_cast<int64_t>(v)); }
  Status bind(int idx, bool v) { return bind(idx, static_cast<int64_t>(v ? 1 : 0)); }
  Status bind(int idx, double v);
  Status bind_null(int idx);

  // true: a row is ready; false: done.
  Result<bool> step();
  // Runs to completion (for statements that return no rows).
  Status run();
  Status reset();

  sqlite3_stmt* raw() const { return st_; }

 private:
  Stmt(sqlite3* conn, sqlite3_stmt* st) : conn_(conn), st_(st) {}
  sqlite3* conn_;
  sqlite3_stmt* st_;
};

// Strict column readers: a value of another type (NULL in a text column, for
// instance) is an error, reported like the library's own errors.
Result<std::string> col_text(sqlite3_stmt* st, int i);
Result<std::optional<std::string>> col_opt_text(sqlite3_stmt* st, int i);
Result<int64_t> col_i64(sqlite3_stmt* st, int i);
Result<double> col_f64(sqlite3_stmt* st, int i);

// Runs one statement with bound texts and integers; for simple writes.
template <class... A>
Status exec_bound(sqlite3* conn, std::string_view sql, const A&... args) {
  TB_ASSIGN(Stmt st, Stmt::prepare(conn, sql));
  int idx = 1;
  Status s;
  ((s.ok() ? (void)(s = st.bind(idx++, args)) : (void)0), ...);
  TB_TRY(s);
  return st.run();
}

// Runs an SQL batch without parameters.
Status exec_batch(sqlite3* conn, const char* sql);

}  // namespace db
