#pragma once
// The tables and triggers that keep the folder counts (see counts.cpp).
#include "util/result.h"

struct sqlite3;

namespace db {

// Creates them, counting the messages already stored, when the store has
// none yet; inside the caller's transaction, so that a failure leaves no
// partial setup.
Status ensure_counts(sqlite3* conn);

}  // namespace db
