/*
 * Parses the stored preferences without exceptions, so text that is not a JSON object yields the
 * struct's defaults.
 */
#include "app/cal_prefs.h"

#include <cstdint>
#include <nlohmann/json.hpp>

#include "app/app_state.h"

namespace app {

CalPrefs cal_prefs(const AppState& state) {
  CalPrefs p;
  auto prefs = nlohmann::json::parse(state.main_db()->get_setting("prefs").value_or(""), nullptr, false);
  if (!prefs.is_object()) return p;
  if (auto it = prefs.find("calendarAuto"); it != prefs.end() && it->is_boolean()) p.calendar_auto = it->get<bool>();
  // Unsigned values above INT64_MAX would not fit, so 9223372036854775808 gives 15, while -5 is
  // kept.
  if (auto it = prefs.find("reminderMinutes"); it != prefs.end() && (it->is_number_integer()))
    p.reminder_minutes = it->is_number_unsigned() && it->get<uint64_t>() > uint64_t(INT64_MAX) ? 15 : it->get<int64_t>();
  return p;
}

}  // namespace app
