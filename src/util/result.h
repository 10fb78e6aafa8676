#pragma once
// Errors are values: a Result holds either the value or a ready-to-show
// message. Messages are formed as "context: detail" (see util/fmt.h).
#include <optional>
#include <string>
#include <utility>
#include <variant>

struct Err {
  std::string msg;
};

inline Err err(std::string msg) { return Err{std::move(msg)}; }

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
  Err take_err() const { return *e_; }

 private:
  std::optional<Err> e_;
};

using Status = Result<void>;

inline Status ok() { return {}; }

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
