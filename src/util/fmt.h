#pragma once
// Minimal "{}" formatting for messages (g++ 12 has no std::format).
#include <sstream>
#include <string>
#include <string_view>

namespace util {

namespace detail {
inline void fmt_rest(std::string& out, std::string_view f) { out.append(f); }

template <class A, class... R>
void fmt_rest(std::string& out, std::string_view f, const A& a, const R&... rest) {
  auto pos = f.find("{}");
  if (pos == std::string_view::npos) {
    out.append(f);
    return;
  }
  out.append(f.substr(0, pos));
  std::ostringstream s;
  s << a;
  out.append(s.str());
  fmt_rest(out, f.substr(pos + 2), rest...);
}
}  // namespace detail

// fmt("DB klaida: {}", e) replaces each "{}" in turn with the next argument.
template <class... A>
std::string fmt(std::string_view f, const A&... args) {
  std::string out;
  out.reserve(f.size() + 32);
  detail::fmt_rest(out, f, args...);
  return out;
}

}  // namespace util
