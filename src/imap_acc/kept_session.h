#pragma once
// One logged-in session left open between the pages of a folder fill, so
// that the next page skips connect, TLS and LOGIN. It is handed to the next
// caller with the same connection parameters within kKeptIdle; an older one,
// or one of other parameters, is logged out instead.
#include <chrono>
#include <optional>

#include "imap_acc/conn.h"
#include "imap_acc/session.h"

namespace imap_acc {

inline constexpr std::chrono::seconds kKeptIdle{60};

// The kept session of `conn`, taken out of the keeping; none when there is
// none for it or it has been idle too long.
std::optional<Session> take_kept(const Conn& conn);

// Keeps `session` of `conn` for the next caller; a session kept before is
// logged out.
void keep(const Conn& conn, Session session);

// Logs out the kept session when it has been idle longer than kKeptIdle.
void close_stale_kept();

}  // namespace imap_acc
