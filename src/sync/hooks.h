#pragma once
// What the background jobs get from modules built apart from this one,
// installed once at start-up: the sender of scheduled mail, the invitation
// loader and calendar preferences, the desktop notifier and the events to
// the page. A hook that is not installed means that part does nothing.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/notifier.h"
#include "sync/notice.h"
#include "util/result.h"

namespace app {
class AppState;
}

namespace mailsync {

// Reads the payload of a scheduled send as a SendInput (the reader's message
// when it is not one) and sends it from the active mailbox, calling the
// third argument (when set) once the server has accepted it.
using ScheduledSender =
    std::function<Status(app::AppState&, const std::string& payload, const std::function<void()>& accepted)>;
// Files the Sent copy of a scheduled send the server accepted, unless the
// Sent folder already holds it.
using SentCopyFiler = std::function<Status(app::AppState&, const std::string& payload)>;
// Loads and stores the invitation of a stored message of the active mailbox.
using InviteLoader = std::function<Status(app::AppState&, const std::string& message_id)>;

struct CalPrefs {
  bool calendar_auto = true;
  int64_t reminder_minutes = 15;  // negative: no reminders
};
using CalPrefsReader = std::function<CalPrefs(app::AppState&)>;
using EventEmitter = std::function<void(const std::string& event)>;

void set_scheduled_sender(ScheduledSender send, SentCopyFiler file_copy);
void set_invite_loader(InviteLoader load);
void set_cal_prefs_reader(CalPrefsReader read);
void set_notifier(std::shared_ptr<platform::Notifier> notifier);
void set_event_emitter(EventEmitter emit);

ScheduledSender scheduled_sender();
SentCopyFiler sent_copy_filer();
InviteLoader invite_loader();
CalPrefsReader cal_prefs_reader();

// Best effort: a failure to show or to emit is ignored.
void notify(const Notice& notice);
void emit(const std::string& event);

}  // namespace mailsync
