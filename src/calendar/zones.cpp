#include "calendar/zones.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <set>

#include "calendar/prop.h"
#include "calendar/windows_zones.h"
#include "util/text.h"

namespace calendar {

namespace {

struct Names {
  std::set<std::string, std::less<>> all;
  bool loaded = false;
};

const Names& names() {
  static const Names n = [] {
    Names out;
    try {
      const auto& db = date::get_tzdb();
      for (const auto& z : db.zones) out.all.insert(z.name());
      // The operating system's database lists links as zones of their own.
      out.loaded = true;
    } catch (const std::exception&) {
      // No readable database: every zone counts as unknown, times float.
    }
    return out;
  }();
  return n;
}

std::atomic<const date::time_zone*> pinned{nullptr};

}  // namespace

// TZ names the zone when it is set (":Europe/Vilnius", "Europe/Vilnius" or a
// path into the zone database); a value that names no known zone, such as a
// POSIX rule, leaves the system's zone.
const date::time_zone* tz_variable_zone() {
  const char* tz = std::getenv("TZ");
  if (!tz || !*tz) return nullptr;
  std::string_view v = tz;
  if (v.front() == ':') v.remove_prefix(1);
  if (auto at = v.find("zoneinfo/"); at != std::string_view::npos) v.remove_prefix(at + 9);
  return find_zone(v);
}

namespace {

const date::time_zone* system_zone() {
  static const date::time_zone* z = []() -> const date::time_zone* {
    if (const auto* from_tz = tz_variable_zone()) return from_tz;
    try {
      return date::current_zone();
    } catch (const std::exception&) {
      return find_zone("UTC");
    }
  }();
  return z;
}

std::string_view unquoted(std::string_view s) {
  while (!s.empty() && s.front() == '"') s.remove_prefix(1);
  while (!s.empty() && s.back() == '"') s.remove_suffix(1);
  return s;
}

}  // namespace

bool known_zone(std::string_view name) { return names().all.count(name) > 0; }

const date::time_zone* find_zone(std::string_view name) {
  if (!known_zone(name)) return nullptr;
  try {
    return date::locate_zone(name);
  } catch (const std::exception&) {
    return nullptr;
  }
}

const date::time_zone* local_zone() {
  if (const auto* z = pinned.load()) return z;
  return system_zone();
}

void pin_local_zone(std::string_view name) { pinned.store(name.empty() ? nullptr : find_zone(name)); }

std::optional<std::string> iana(std::string_view name) {
  std::string trimmed(util::text::trim(name));
  std::string_view v = unquoted(trimmed);
  if (known_zone(v)) return std::string(v);

  size_t last = v.rfind('/');
  if (last != std::string_view::npos && last > 0) {
    size_t before = v.rfind('/', last - 1);
    std::string_view tail = before == std::string_view::npos ? v : v.substr(before + 1);
    if (known_zone(tail)) return std::string(tail);
  }

  for (const auto& row : WINDOWS_ZONES)
    if (util::text::iequals_ascii(row.windows, v)) return std::string(row.iana);
  return std::nullopt;
}

}  // namespace calendar
