#pragma once
// Snoozing threads and sending later: the scheduled items of a mailbox store.
#include <cstdint>
#include <functional>
#include <string>

#include "db/db.h"
#include "mail/send_input.h"
#include "util/result.h"

namespace mailsync {

// The server side of a snooze for the active mailbox. Each step changes the
// server and the store's labels together.
struct SnoozeProvider {
  // Takes the thread out of the inbox.
  std::function<Status(const std::string& thread_id)> leave_inbox;
  // Brings the thread back to the inbox, unread.
  std::function<Status(const std::string& thread_id)> return_unread;
};

using mail::send_label;

Status snooze_thread(db::Db& store, const SnoozeProvider& provider, const std::string& thread_id,
                     int64_t until, const std::string& label);
Status unsnooze(db::Db& store, const SnoozeProvider& provider, const std::string& thread_id);
// The stored input gets its Message-ID now (in the domain of `sender`, the
// mailbox's address) unless it has one, so every attempt and any copy a
// server lets through under a time-out carry the same id.
Status schedule_send(db::Db& store, SendInput input, int64_t run_at, const std::string& sender);
// Cancelling an id that no item has is no error; a snooze is returned first.
Status cancel_scheduled(db::Db& store, const SnoozeProvider& provider, int64_t id);

}  // namespace mailsync
