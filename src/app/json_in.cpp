/*
 * Checks the kind of a JSON value before reading it and turns a wrong kind into an error text
 * through describe and mismatch. Nothing is converted across kinds: the string "5" is not accepted
 * as an integer.
 */
#include "app/json_in.h"

#include <limits>

#include "util/fmt.h"

namespace app::json_in {

std::string describe(const json& v) {
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return util::fmt("boolean `{}`", v.get<bool>() ? "true" : "false");
    case json::value_t::number_integer: return util::fmt("integer `{}`", v.get<std::int64_t>());
    case json::value_t::number_unsigned: return util::fmt("integer `{}`", v.get<std::uint64_t>());
    case json::value_t::number_float: return util::fmt("floating point `{}`", v.dump());
    case json::value_t::string: return util::fmt("string {}", v.dump());
    case json::value_t::array: return "a sequence";
    case json::value_t::object: return "a map";
    default: return "an unsupported value";
  }
}

Err mismatch(const json& found, std::string_view expected) {
  return err(util::fmt("invalid type: {}, expected {}", describe(found), expected));
}

Result<std::string> text(const json& v) {
  if (!v.is_string()) return mismatch(v, "a string");
  return v.get<std::string>();
}

Result<std::int64_t> integer(const json& v) {
  // Unsigned values come first because is_number_integer is also true for them, and reading a
  // large one as signed would change its value. So 9223372036854775808 is refused here, -3 passes
  // below, and 3.0 is a mismatch as a float.
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return err(util::fmt("invalid value: integer `{}`, expected i64", u));
    return static_cast<std::int64_t>(u);
  }
  if (v.is_number_integer()) return v.get<std::int64_t>();
  return mismatch(v, "i64");
}

Result<bool> boolean(const json& v) {
  if (!v.is_boolean()) return mismatch(v, "a boolean");
  return v.get<bool>();
}

Result<json> any(const json& v) { return v; }

Result<Object> Object::of(const json& v) {
  if (!v.is_object()) return mismatch(v, "a map");
  // Only the address is kept, so `v` must outlive the returned Object.
  return Object(&v);
}

std::string Object::missing(std::string_view key) { return util::fmt("missing field `{}`", key); }

}  // namespace app::json_in
