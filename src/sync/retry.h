#pragma once
// Which failures of a scheduled item are passing ones, to be tried again by
// the next run, and which end the item.
#include <string>

namespace mailsync {

// True for a network or sign-in failure of either provider: the Gmail
// network error ("Tinklo") and missing sign-in ("Neprisijungta"), and for
// IMAP and SMTP a connection, name-resolution, time-out or TLS failure or a
// temporary (4xx) SMTP reply.
bool is_passing_failure(const std::string& error);

}  // namespace mailsync
