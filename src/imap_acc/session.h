#pragma once
// An IMAP session: connect, TLS (implicit, or STARTTLS on port 143), LOGIN.
// The mailbox's operations share one kept between them (kept_session.h);
// a sync and the test of a new account's settings log in and out on their
// own. A session is used by one blocking worker at a time.
#include <exception>
#include <string>
#include <string_view>
#include <type_traits>

#include "util/runtime.h"
#include "accounts/conn.h"
#include "imap/imap_client.h"
#include "util/fmt.h"
#include "util/result.h"

namespace imap_acc {

using Session = imap::Client;

inline constexpr int kConnectTimeoutMs = 15000;
inline constexpr int kReadTimeoutMs = 90000;
inline constexpr int kWriteTimeoutMs = 60000;

// A logged-in session over TLS, or the reason it could not be had.
Result<Session> connect(const accounts::Conn& conn);

// LOGOUT and close; the outcome is ignored.
void logout(Session& session);

// err(failed) is "IMAP klaida: {}" with the client's description of a
// failed command; err("text") stays the plain error of util/result.h.
using ::err;
inline Err err_text(std::string_view detail, ErrKind kind = ErrKind::other) {
  return ::err(kind, util::fmt("IMAP klaida: {}", detail));
}
template <class T>
Err err(const Result<T>& failed) {
  return err_text(failed.error(), failed.kind());
}

// True when a failed command's text is the server's refusal (a tagged NO
// or BAD), not a broken connection or the client's own failure.
bool is_refusal(std::string_view error);

// A refusal as a sentence saying what failed with the server's words after
// it in parentheses ("Nepavyko sukurti aplanko „Archyvas“ serveryje (NO
// Invalid mailbox name.)"); any other failure stays "IMAP klaida: {}", which
// the retry rules read.
// The kind stays the failure's own (a refusal's is refused).
Err err_refused(std::string_view what, std::string_view error, ErrKind kind = ErrKind::other);
template <class T>
Err err(std::string_view what, const Result<T>& failed) {
  return err_refused(what, failed.error(), failed.kind());
}
// A folder of a role the server would not open.
Err err_opening(std::string_view role, std::string_view error, ErrKind kind = ErrKind::other);
template <class T>
Err err_opening(std::string_view role, const Result<T>& failed) {
  return err_opening(role, failed.error(), failed.kind());
}

// Runs one IMAP or SMTP job (returning a Result) on the blocking pool and
// waits for it. A job that throws comes back as an error with the text of
// the failure.
template <class F>
auto blocking(F&& job) -> std::invoke_result_t<std::decay_t<F>&> {
  using R = std::invoke_result_t<std::decay_t<F>&>;
  try {
    return rt::blocking(std::forward<F>(job));
  } catch (const std::exception& e) {
    return R(::err(e.what()));
  } catch (...) {
    return R(::err("nežinoma darbo klaida"));
  }
}

}  // namespace imap_acc
