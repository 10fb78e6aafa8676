#pragma once
// Optional text as JSON: null when absent.
#include <optional>
#include <string>

namespace db::detail {

template <class J>
J opt_json(const std::optional<std::string>& v) {
  return v ? J(*v) : J(nullptr);
}

template <class J>
std::optional<std::string> opt_from(const J& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return std::nullopt;
  return it->template get<std::string>();
}

}  // namespace db::detail
