/*
 * Wraps SQLite's prepared statements, column reads and batch execution so that failures come back
 * as results carrying a "DB klaida" text. A statement is prepared, bound from index 1, then
 * stepped row by row or run to its end, and can be reset for another round. Errors of prepare,
 * bind and step are read from the connection, so they must be fetched before another call on it
 * replaces them. The column readers take the raw statement while a row is ready and check the
 * stored type before reading.
 */
#include "db/stmt.h"

#include <cstring>

#include "util/fmt.h"

namespace db {

std::string e(const std::string& library_message) {
  return util::fmt("DB klaida: {}", library_message);
}

// The low byte is the primary result code, so extended codes share its text: SQLITE_IOERR_READ is
// 266, and 266 & 0xff gives 10, SQLITE_IOERR.
std::string sqlite_text(int code, const std::string& message) {
  const char* said = nullptr;
  switch (code & 0xff) {
    case SQLITE_FULL: said = "diske nebeliko vietos: atlaisvinkite vietos ir bandykite dar kartą"; break;
    case SQLITE_IOERR: said = "nepavyko skaityti ar rašyti disko"; break;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_CANTOPEN: said = "duomenų failo nepavyko atidaryti rašymui"; break;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: said = "duomenų failas sugadintas"; break;
    case SQLITE_BUSY:
    case SQLITE_LOCKED: said = "duomenų failas šiuo metu užimtas"; break;
    default: return message;
  }
  return util::fmt("{} ({})", said, message);
}

Result<Stmt> Stmt::prepare(sqlite3* conn, std::string_view sql) {
  sqlite3_stmt* st = nullptr;
  // The length is passed because a string_view need not end in a NUL.
  int rc = sqlite3_prepare_v2(conn, sql.data(), static_cast<int>(sql.size()), &st, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(st);
    return conn_err(conn);
  }
  return Stmt(conn, st);
}

static Status check_bind(sqlite3* conn, int rc) {
  if (rc != SQLITE_OK) return conn_err(conn);
  return ok();
}

// SQLITE_TRANSIENT makes the library copy the text before returning, so the caller's buffer may go
// away at once.
Status Stmt::bind(int idx, std::string_view text) {
  return check_bind(conn_, sqlite3_bind_text64(st_, idx, text.data(), text.size(),
                                               SQLITE_TRANSIENT, SQLITE_UTF8));
}

Status Stmt::bind_in_place(int idx, const std::string& text) {
  if (std::memchr(text.data(), 0, text.size()) == nullptr)  // a negative length: up to the terminator
    return check_bind(conn_, sqlite3_bind_text(st_, idx, text.c_str(), -1, SQLITE_STATIC));
  // A text with a NUL inside needs its length, or it would be cut there: "a\0b" is bound as 3
  // bytes.
  return check_bind(conn_, sqlite3_bind_text64(st_, idx, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8));
}

Status Stmt::bind(int idx, int64_t v) {
  return check_bind(conn_, sqlite3_bind_int64(st_, idx, v));
}

Status Stmt::bind(int idx, double v) { return check_bind(conn_, sqlite3_bind_double(st_, idx, v)); }

Status Stmt::bind_null(int idx) { return check_bind(conn_, sqlite3_bind_null(st_, idx)); }

Result<bool> Stmt::step() {
  int rc = sqlite3_step(st_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return conn_err(conn_);
}

// Rows are stepped over and dropped; the first failing step ends the loop with its error.
Status Stmt::run() {
  for (;;) {
    TB_ASSIGN(bool row, step());
    if (!row) return ok();
  }
}

Status Stmt::reset() {
  // The return value repeats the error of the last step, which step() already reported, so it is
  // ignored.
  sqlite3_reset(st_);
  // A reset alone keeps the old values; clearing makes a parameter that is not bound again NULL.
  return check_bind(conn_, sqlite3_clear_bindings(st_));
}

static const char* type_name(int t) {
  switch (t) {
    case SQLITE_INTEGER: return "Integer";
    case SQLITE_FLOAT: return "Real";
    case SQLITE_TEXT: return "Text";
    case SQLITE_BLOB: return "Blob";
    default: return "Null";
  }
}

static Err bad_type(sqlite3_stmt* st, int i) {
  const char* name = sqlite3_column_name(st, i);
  return err(ErrKind::local, e(util::fmt("Invalid column type {} at index: {}, name: {}",
                                         type_name(sqlite3_column_type(st, i)), i, name ? name : "")));
}

Result<std::string> col_text(sqlite3_stmt* st, int i) {
  // The type is checked first because sqlite3_column_text may convert the value, after which its
  // reported type is undefined.
  if (sqlite3_column_type(st, i) != SQLITE_TEXT) return bad_type(st, i);
  auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
  // The byte count is asked for after the text, so it measures the UTF-8 form, and NULs inside are
  // kept.
  return std::string(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(st, i)));
}

// Only NULL becomes an empty optional; a number or blob still fails through col_text.
Result<std::optional<std::string>> col_opt_text(sqlite3_stmt* st, int i) {
  if (sqlite3_column_type(st, i) == SQLITE_NULL) return std::optional<std::string>();
  TB_ASSIGN(std::string s, col_text(st, i));
  return std::optional<std::string>(std::move(s));
}

Result<int64_t> col_i64(sqlite3_stmt* st, int i) {
  if (sqlite3_column_type(st, i) != SQLITE_INTEGER) return bad_type(st, i);
  return static_cast<int64_t>(sqlite3_column_int64(st, i));
}

Result<double> col_f64(sqlite3_stmt* st, int i) {
  int t = sqlite3_column_type(st, i);
  // Integers are accepted too, since SQLite can hold a whole number as one: 3 reads as 3.0.
  if (t != SQLITE_FLOAT && t != SQLITE_INTEGER) return bad_type(st, i);
  return sqlite3_column_double(st, i);
}

// Execution stops at the first failing statement; what ran before it stays unless the batch opened
// a transaction.
Status exec_batch(sqlite3* conn, const char* sql) {
  char* msg = nullptr;
  int rc = sqlite3_exec(conn, sql, nullptr, nullptr, &msg);
  if (rc != SQLITE_OK) {
    // The message belongs to the library, so it is copied before being freed.
    std::string text = msg ? msg : sqlite3_errstr(rc);
    sqlite3_free(msg);
    return err(ErrKind::local, e(sqlite_text(rc, text)));
  }
  return ok();
}

}  // namespace db
