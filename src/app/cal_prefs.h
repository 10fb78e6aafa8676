#pragma once
// The calendar preferences, read where the calendar and the meeting
// reminders of the background jobs both reach them.
#include <cstdint>

namespace app {

class AppState;

struct CalPrefs {
  bool calendar_auto = true;
  int64_t reminder_minutes = 15;  // negative: no reminder
};

// "prefs" of the main store: calendarAuto and reminderMinutes, defaults for
// anything missing or of the wrong kind.
CalPrefs cal_prefs(const AppState& state);

}  // namespace app
