#include "sync/scheduled.h"

#include "mime/message_id.h"
#include "util/fmt.h"

namespace mailsync {
namespace {

bool blank(const std::string& s) { return s.find_first_not_of(" \t\r\n\f\v") == std::string::npos; }

}  // namespace

Status snooze_thread(db::Db& store, const SnoozeProvider& provider, const std::string& thread_id,
                     int64_t until, const std::string& label) {
  TB_TRY(provider.leave_inbox(thread_id));
  TB_TRY(store.set_snooze(thread_id, until));
  TB_TRY(store.add_scheduled("snooze", until, thread_id, label));
  return ok();
}

Status unsnooze(db::Db& store, const SnoozeProvider& provider, const std::string& thread_id) {
  TB_TRY(provider.return_unread(thread_id));
  TB_TRY(store.set_snooze(thread_id, std::nullopt));
  return ok();
}

Status schedule_send(db::Db& store, SendInput input, int64_t run_at, const std::string& sender) {
  if (blank(input.to)) return err("Nenurodytas gavėjas");
  TB_TRY(mail::check_recipients(input));
  if (!input.message_id) {
    std::string id = mime::new_message_id(sender);
    // Without a usable address the id still needs a domain of its own.
    input.message_id = mail::valid_message_id(id) ? id : mime::new_message_id("localhost");
  }
  std::string payload;
  try {
    payload = mail::send_input_to_text(input);
  } catch (const std::exception& e) {
    return err(e.what());
  }
  TB_TRY(store.add_scheduled("send", run_at, payload, send_label(input)));
  return ok();
}

Status cancel_scheduled(db::Db& store, const SnoozeProvider& provider, int64_t id) {
  constexpr const char* kOnItsWay = "Laiškas jau siunčiamas – atšaukti jo nebegalima";
  TB_ASSIGN(auto items, store.list_scheduled());
  for (const auto& item : items) {
    if (item.id != id) continue;
    if (item.kind == "snooze") {
      TB_TRY(unsnooze(store, provider, item.payload));
      return store.remove_scheduled(id);
    }
    // A message on its way (or gone, its Sent copy still to be filed) stays.
    // Others are taken out of the sender's reach in one step first, so that
    // it cannot claim one between this look and the removal.
    if (item.kind == db::kSendingKind || item.kind == db::kAcceptedKind) return err(kOnItsWay);
    TB_ASSIGN(bool taken, store.change_scheduled_kind(id, item.kind, "cancelled"));
    if (!taken) return err(kOnItsWay);
    return store.remove_scheduled(id);
  }
  return ok();
}

}  // namespace mailsync
