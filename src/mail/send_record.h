#pragma once
// A send from the compose view is written down in the mailbox store before
// the message goes out, as a scheduled send is claimed before it does: a
// start after the program was killed mid-send finds the record and treats
// the message as one that may have been sent (or, once the server took it,
// files its Sent copy and removes its draft), instead of leaving only the
// draft behind as if nothing had gone out. The sends this process is
// carrying out are known here too, so that the background loop never takes
// a live one for an interrupted one.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "db/db.h"
#include "mail/send_input.h"
#include "util/result.h"

namespace app {
class AppState;
}

namespace mail {

// While alive, a scheduled item of `store` is being sent by this process.
class SendingHere {
 public:
  // Runs `write`, which puts an item under "sending" (a new record, or the
  // claim of a due send) and gives its id, or nothing when it did not; the
  // item is held from the same step on, so that no run of the loop sees it
  // "sending" and not held.
  static std::unique_ptr<SendingHere> hold(const db::Db* store, const std::function<std::optional<int64_t>()>& write);
  ~SendingHere();
  SendingHere(const SendingHere&) = delete;
  SendingHere& operator=(const SendingHere&) = delete;
  int64_t id() const { return id_; }

 private:
  SendingHere(const db::Db* store, int64_t id) : store_(store), id_(id) {}
  const db::Db* store_;
  int64_t id_;
};
bool sending_here(const db::Db* store, int64_t id);

// `send_now` under a record of kind "sending" (with a Message-ID fixed for
// it), marked "accepted" the moment the server takes the message and
// removed once the send has ended either way. The value is `send_now`'s.
Result<std::string> send_recorded(app::AppState& state, SendInput input);

}  // namespace mail
