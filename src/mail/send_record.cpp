/*
 * Sends a message while a record in the store shows that it is under way. The record is written
 * and its id held in a process-wide set, then the message goes out, and the record is removed when
 * the send ends. Items in the set pair the store's address with the id, so equal ids in two stores
 * stay apart. One mutex guards the set.
 */
#include "mail/send_record.h"

#include <chrono>
#include <mutex>
#include <set>
#include <utility>

#include "app/app_state.h"
#include "mail/mailbox.h"
#include "mail/send.h"
#include "mime/message_id.h"

namespace mail {
namespace {

struct InFlight {
  std::mutex mu;
  std::set<std::pair<const db::Db*, int64_t>> items;
};

InFlight& in_flight() {
  static InFlight f;
  return f;
}

int64_t wall_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// `write` runs with the mutex held, so sending_here waits until the id is in the set. It must not
// call hold or sending_here itself: std::mutex is not recursive and the thread would block on
// itself.
std::unique_ptr<SendingHere> SendingHere::hold(const db::Db* store,
                                               const std::function<std::optional<int64_t>()>& write) {
  std::lock_guard l(in_flight().mu);
  auto id = write();
  if (!id) return nullptr;
  in_flight().items.insert({store, *id});
  return std::unique_ptr<SendingHere>(new SendingHere(store, *id));
}

SendingHere::~SendingHere() {
  std::lock_guard l(in_flight().mu);
  in_flight().items.erase({store_, id_});
}

bool sending_here(const db::Db* store, int64_t id) {
  std::lock_guard l(in_flight().mu);
  return in_flight().items.count({store, id}) > 0;
}

Result<std::string> send_recorded(app::AppState& state, SendInput input) {
  db::DbPtr store = state.db();
  if (!store) return send_now(state, input);
  if (!input.message_id) {
    auto sender = mailbox_of(state)->sender();
    std::string id = mime::new_message_id(sender.ok() ? sender->email : "");
    // An id built from an unusable sender address would be refused when the payload is read back,
    // so localhost takes its place.
    input.message_id = valid_message_id(id) ? id : mime::new_message_id("localhost");
  }
  std::string payload;
  try {
    payload = send_input_to_text(input);
  } catch (const std::exception&) {
    return send_now(state, input);  // a text that cannot be stored is refused by the send itself
  }
  std::optional<std::string> refused;
  auto here = SendingHere::hold(store.get(), [&]() -> std::optional<int64_t> {
    auto added = store->add_scheduled(db::kSendingKind, wall_ms(), payload, send_label(input));
    if (!added.ok()) refused = added.error();
    return added.ok() ? std::optional<int64_t>(*added) : std::nullopt;
  });
  if (!here) return err(refused.value_or("DB klaida"));
  const int64_t id = here->id();
  Result<std::string> sent =
      send_now(state, input, [&] { (void)store->change_scheduled_kind(id, db::kSendingKind, db::kAcceptedKind); });
  (void)store->remove_scheduled(id);
  // `here` lets go only on return, after the removal; the other order would leave a moment when
  // the record looks interrupted.
  return sent;
}

}  // namespace mail
