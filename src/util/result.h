#pragma once
// Errors are values: a Result holds either the value or a ready-to-show
// message. Messages are formed as "context: detail" (see util/fmt.h).
#include <optional>
#include <string>
#include <utility>
#include <variant>

// What kind of failure an error is, set where it is made (by the HTTP status,
// the transfer's result, the SMTP reply class, the IMAP connection's state)
// and kept when a caller puts its own words around the message. Code that
// decides on a failure (try again later, drop a token) reads the kind; the
// message stays what the user reads.
enum class ErrKind {
  other,
  network,       // the server could not be reached, or the connection broke or timed out
  tls,           // no secure connection to the server could be made
  certificate,   // the server's certificate was refused
  signed_out,    // no sign-in to use yet
  auth,          // the server refused the sign-in
  refused,       // the server refused the request for good
  busy,          // the server said it cannot take it now, and later may do
  server_error,  // the server failed on its side (an HTTP 5xx)
  rate_limit,    // the server's quota for now is used up
  not_found,     // the server has no such thing
  local,         // the local store or a local file failed
};

// The kind's name as the page receives it beside the message.
const char* kind_name(ErrKind kind);

struct Err {
  std::string msg;
  ErrKind kind = ErrKind::other;
};

inline Err err(std::string msg) { return Err{std::move(msg)}; }
inline Err err(ErrKind kind, std::string msg) { return Err{std::move(msg), kind}; }

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Err e) : v_(std::in_place_index<1>, std::move(e)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const std::string& error() const { return std::get<1>(v_).msg; }
  ErrKind kind() const { return std::get<1>(v_).kind; }
  Err take_err() const { return std::get<1>(v_); }

  T value_or(T fallback) const { return ok() ? value() : std::move(fallback); }

 private:
  std::variant<T, Err> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Err e) : e_(std::move(e)) {}

  bool ok() const { return !e_.has_value(); }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { return e_->msg; }
  ErrKind kind() const { return e_->kind; }
  Err take_err() const { return *e_; }

 private:
  std::optional<Err> e_;
};

using Status = Result<void>;

inline Status ok() { return {}; }

// A failure told in the caller's words: the new message, the kind of the
// failure it reports.
template <class T>
Err err_as(const Result<T>& failed, std::string msg) {
  return Err{std::move(msg), failed.kind()};
}

// Propagates a failed Result from the enclosing function.
#define TB_TRY(expr)                               \
  do {                                             \
    auto&& tb_try_r_ = (expr);                     \
    if (!tb_try_r_.ok()) return tb_try_r_.take_err(); \
  } while (0)

#define TB_CONCAT_(a, b) a##b
#define TB_CONCAT(a, b) TB_CONCAT_(a, b)
// TB_ASSIGN(auto x, expr): binds the value of expr or returns its error.
#define TB_ASSIGN(decl, expr) TB_ASSIGN_IMPL_(TB_CONCAT(tb_r_, __LINE__), decl, expr)
#define TB_ASSIGN_IMPL_(tmp, decl, expr) \
  auto tmp = (expr);                     \
  if (!tmp.ok()) return tmp.take_err();  \
  decl = std::move(tmp).value()
