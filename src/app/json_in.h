#pragma once
// Readers of single JSON values for commands and for the records they take.
// Each reader gives the value or a short description of the mismatch, such
// as "invalid type: string \"ja\", expected a boolean"; the command layer
// wraps that description into its "invalid args" message.
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace app::json_in {

// Command arguments and results keep the order of their members.
using json = nlohmann::ordered_json;

template <class T>
using Reader = std::function<Result<T>(const json&)>;

// A short description of what a JSON value is, for mismatch details.
std::string describe(const json& v);
Err mismatch(const json& found, std::string_view expected);

Result<std::string> text(const json& v);
Result<std::int64_t> integer(const json& v);  // no fraction, signed 64-bit
Result<bool> boolean(const json& v);
Result<json> any(const json& v);  // kept unchanged

template <class T, class F>
Result<std::vector<T>> list(const json& v, F&& elem) {
  if (!v.is_array()) return mismatch(v, "a sequence");
  std::vector<T> out;
  out.reserve(v.size());
  for (const auto& e : v) {
    auto r = elem(e);
    if (!r.ok()) return r.take_err();
    out.push_back(std::move(r).value());
  }
  return out;
}

// Reads the members of one JSON object (a record). Member errors are plain
// details: "missing field `name`" or the value's mismatch.
class Object {
 public:
  // Fails unless `v` is an object.
  static Result<Object> of(const json& v);

  template <class T, class F>
  Result<T> req(std::string_view key, F&& reader) const {
    auto it = obj_->find(std::string(key));
    if (it == obj_->end()) return err(missing(key));
    return reader(*it);
  }

  // Absent or null gives nothing.
  template <class T, class F>
  Result<std::optional<T>> opt(std::string_view key, F&& reader) const {
    auto it = obj_->find(std::string(key));
    if (it == obj_->end() || it->is_null()) return std::optional<T>{};
    auto r = reader(*it);
    if (!r.ok()) return r.take_err();
    return std::optional<T>(std::move(r).value());
  }

  Result<std::string> text(std::string_view key) const { return req<std::string>(key, json_in::text); }
  Result<std::int64_t> integer(std::string_view key) const { return req<std::int64_t>(key, json_in::integer); }
  Result<bool> boolean(std::string_view key) const { return req<bool>(key, json_in::boolean); }
  Result<std::optional<std::string>> opt_text(std::string_view key) const {
    return opt<std::string>(key, json_in::text);
  }
  Result<std::optional<std::int64_t>> opt_integer(std::string_view key) const {
    return opt<std::int64_t>(key, json_in::integer);
  }
  Result<std::optional<bool>> opt_boolean(std::string_view key) const { return opt<bool>(key, json_in::boolean); }

  const json& raw() const { return *obj_; }

 private:
  explicit Object(const json* obj) : obj_(obj) {}
  static std::string missing(std::string_view key);
  const json* obj_;
};

}  // namespace app::json_in
