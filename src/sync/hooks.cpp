/*
 * Keeps one process-wide set of replaceable callbacks behind a mutex, with best-effort notices and
 * page events on top. Setters swap a hook in and getters hand out a copy, both under the same
 * lock. notify and emit pick their target under that lock and call it after letting go.
 */
#include "sync/hooks.h"

#include <mutex>

#if __has_include("platform/events.h")
#include "platform/events.h"
#define TB_HAVE_EVENT_SINK 1
#endif

namespace mailsync {
namespace {

struct Hooks {
  std::mutex mu;
  ScheduledSender send;
  SentCopyFiler file_copy;
  InviteLoader load_invite;
  CalPrefsReader cal_prefs;
  std::shared_ptr<platform::Notifier> notifier;
  EventEmitter emit;
};

Hooks& hooks() {
  static Hooks h;
  return h;
}

template <class T>
T read(T Hooks::*member) {
  auto& h = hooks();
  std::lock_guard l(h.mu);
  // Returns a copy so the hook runs with the mutex free; a hook that called a setter would
  // otherwise lock the same mutex twice.
  return h.*member;
}

template <class T>
void write(T Hooks::*member, T value) {
  auto& h = hooks();
  std::lock_guard l(h.mu);
  h.*member = std::move(value);
}

}  // namespace

void set_scheduled_sender(ScheduledSender send, SentCopyFiler file_copy) {
  write(&Hooks::send, std::move(send));
  write(&Hooks::file_copy, std::move(file_copy));
}
void set_invite_loader(InviteLoader load) { write(&Hooks::load_invite, std::move(load)); }
void set_cal_prefs_reader(CalPrefsReader r) { write(&Hooks::cal_prefs, std::move(r)); }
void set_notifier(std::shared_ptr<platform::Notifier> n) { write(&Hooks::notifier, std::move(n)); }
void set_event_emitter(EventEmitter e) { write(&Hooks::emit, std::move(e)); }

ScheduledSender scheduled_sender() { return read(&Hooks::send); }
SentCopyFiler sent_copy_filer() { return read(&Hooks::file_copy); }
InviteLoader invite_loader() { return read(&Hooks::load_invite); }
CalPrefsReader cal_prefs_reader() { return read(&Hooks::cal_prefs); }

void notify(const Notice& notice) {
  std::shared_ptr<platform::Notifier> n;
  {
    auto& h = hooks();
    std::lock_guard l(h.mu);
    // Made on the first notice and kept. Doing this under the lock lets two simultaneous first
    // notices share one notifier.
    if (!h.notifier) h.notifier = platform::make_notifier();
    n = h.notifier;
  }
  try {
    n->notify_about(notice.title, notice.body, {notice.account_id, notice.thread_id});
  } catch (...) {
  }
}

void emit(const std::string& event) {
  auto e = read(&Hooks::emit);
#ifdef TB_HAVE_EVENT_SINK
  // An installed emitter comes first; the platform's sink only stands in when there is none.
  if (!e) e = [](const std::string& name) { platform::emit_event(name); };
#endif
  if (!e) return;
  try {
    e(event);
  } catch (...) {
  }
}

}  // namespace mailsync
