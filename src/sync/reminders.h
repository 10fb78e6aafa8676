#pragma once
// Meeting reminders over every mailbox's stored invitations.
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "db/db.h"
#include "sync/notice.h"

namespace mailsync {

struct ReminderEnv {
  // The lead time preference in minutes (negative: no reminders); nothing
  // when the calendar preferences cannot be read.
  std::function<std::optional<int64_t>()> reminder_minutes;
  // The stores of every mailbox in registry order; stores that cannot be
  // opened are left out.
  std::function<std::vector<db::DbPtr>()> stores;
  std::function<void(const Notice&)> notify;
};

// Announces each meeting that is due at `now_ms` once and marks it reminded.
// Every failure is absorbed.
void remind_meetings(const ReminderEnv& env, int64_t now_ms);

}  // namespace mailsync
