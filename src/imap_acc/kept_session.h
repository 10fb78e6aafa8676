#pragma once
// One logged-in session left open between the pages of a folder fill (and
// between thread actions), so that the next page skips connect, TLS and
// LOGIN, together with the next page read ahead. It is handed to the next caller
// with the same connection parameters within kKeptIdle; an older one, or
// one of other parameters, is logged out instead.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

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

// The kept session of `conn`, taken out of the keeping with its read-ahead
// finished; none when there is none for it or it has been idle too long.
std::unique_ptr<FillSession> take_kept(const accounts::Conn& conn);

// Keeps the session of `conn` for the next caller; a session kept before is
// logged out.
void keep(const accounts::Conn& conn, std::unique_ptr<FillSession> fill);

// Waits for the session's read-ahead, then logs it out.
void close(FillSession& fill);

// Runs `work` over the kept session of `conn` when one is kept and still
// answers, else over a new login; afterwards the session is kept for the
// next caller, or logged out when `work` failed. For the blocking pool.
Status with_kept_session(const accounts::Conn& conn, const std::function<Status(Session&)>& work);

// Logs out the kept session when it has been idle longer than kKeptIdle.
void close_stale_kept();

}  // namespace imap_acc
