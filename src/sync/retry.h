#pragma once
// Which failures of a scheduled item are passing ones, to be tried again by
// the next run, and which end the item.
#include "util/result.h"

namespace mailsync {

// True for the kinds a later run may get past: the server could not be
// reached or the connection broke (network), no secure connection could be
// made (tls), there is no sign-in to use yet (signed_out), the server said
// to try later (busy). Anything else ends the item.
bool is_passing_failure(ErrKind kind);

}  // namespace mailsync
