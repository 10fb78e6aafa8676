#include "sync/reminders.h"

#include <set>
#include <string>

#include "sync/reminder_text.h"

namespace mailsync {

void remind_meetings(const ReminderEnv& env, int64_t now_ms) {
  auto minutes = env.reminder_minutes();
  if (!minutes || *minutes < 0) return;
  const int64_t lead = *minutes * 60000;

  std::set<std::string> announced;
  for (const auto& store : env.stores()) {
    if (!store) continue;
    auto due = store->due_reminders(now_ms, lead);
    if (!due.ok()) continue;
    for (const auto& row : due.value()) {
      if (!announced.insert(row.uid + "\n" + row.recurrence_id).second) {
        // The same meeting stored in another mailbox was announced in this
        // pass: mark this copy too so it is not announced a second time.
        (void)store->mark_reminded(row.uid, row.recurrence_id);
        continue;
      }
      (void)store->mark_reminded(row.uid, row.recurrence_id);
      env.notify(reminder_notice(row.summary, row.location, row.start_ms, now_ms));
    }
  }
}

}  // namespace mailsync
