#pragma once
// One logged-in session left open between the pages of a folder fill and
// between the mailbox's other operations (thread actions, server search,
// attachments, drafts, deletes, Sent copies), so that the next one skips
// connect, TLS and LOGIN; a fill keeps its next page read ahead with it.
// Each mailbox keeps its own (mail/mailbox.h). It is handed to the next
// caller with the same connection parameters within kKeptIdle; an older
// one, or one of other parameters, is logged out instead. A sync keeps to a
// session of its own: it enables QRESYNC, which changes how the server
// reports removed messages for the whole session.
//
// Locks: the keeping's mutex is held only to hand a session in or out,
// never during a network round trip; the session taken out is its caller's
// alone until it is kept again.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>

#include "accounts/conn.h"
#include "imap_acc/dates_ahead.h"
#include "imap_acc/read_ahead.h"
#include "imap_acc/session.h"

namespace imap_acc {

inline constexpr std::chrono::seconds kKeptIdle{60};

struct FillSession {
  explicit FillSession(Session s) : session(std::move(s)) {}
  Session session;
  DatesAsked dates;  // the read-ahead's own
  ReadAhead ahead;   // last: it is waited for before the session goes
};

// Waits for the session's read-ahead, then logs it out.
void close(FillSession& fill);

class KeptSession {
 public:
  KeptSession() = default;
  // Logs out a session still kept; at program exit it is left to the
  // process instead, since TLS may be shut down by then.
  ~KeptSession();
  KeptSession(const KeptSession&) = delete;
  KeptSession& operator=(const KeptSession&) = delete;

  // The kept session of `conn`, taken out of the keeping with its
  // read-ahead finished; none when there is none for it or it has been
  // idle too long.
  std::unique_ptr<FillSession> take(const accounts::Conn& conn);
  // Keeps the session of `conn` for the next caller; a session kept before
  // is logged out, and so is this one once the keeping is closed.
  void keep(const accounts::Conn& conn, std::unique_ptr<FillSession> fill);
  // Logs out the kept session when it has been idle longer than kKeptIdle.
  void close_stale();
  // Logs out the kept session and keeps none from now on (the account is
  // gone).
  void close();

 private:
  using Clock = std::chrono::steady_clock;
  struct Kept {
    accounts::Conn conn;
    std::unique_ptr<FillSession> fill;
    Clock::time_point since;
  };
  std::mutex mu_;
  std::optional<Kept> kept_;
  bool closed_ = false;
};

// Runs `work` over the kept session of `conn` when one is kept and still
// answers, else over a new login; afterwards the session is kept for the
// next caller, or logged out when `work` failed. For the blocking pool.
Status with_kept_session(KeptSession& kept, const accounts::Conn& conn, const std::function<Status(Session&)>& work);

// The same for work that gives a value (a Result): its outcome, or the
// reason no session could be had.
template <class Work>
auto over_kept_session(KeptSession& kept, const accounts::Conn& conn, Work&& work)
    -> std::invoke_result_t<Work&, Session&> {
  std::optional<std::invoke_result_t<Work&, Session&>> out;
  Status done = with_kept_session(kept, conn, [&](Session& session) -> Status {
    out.emplace(work(session));
    if (!out->ok()) return out->take_err();
    return ok();
  });
  if (!out) return done.take_err();
  return std::move(*out);
}

}  // namespace imap_acc
