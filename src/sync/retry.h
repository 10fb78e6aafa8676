#pragma once
// Which failures of a scheduled item are passing ones, to be tried again by
// the next run, and which end the item.
#include <string>

namespace mailsync {

// True for an SMTP failure that its sender found passing (by libcurl's
// result and the server's reply code: "SMTP klaida (laikina): "), for the
// Gmail network error ("Tinklo") and missing sign-in ("Neprisijungta"), and
// for the IMAP client's connection, name-resolution, time-out and TLS
// failures.
bool is_passing_failure(const std::string& error);

}  // namespace mailsync
