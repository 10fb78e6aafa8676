#pragma once
// The process-wide buffer of AI usage records. AI calls add to it; the
// background loop, the usage report and a mailbox switch write it into the
// main store.
#include <vector>

#include "db/db.h"
#include "db/usage_rec.h"

namespace db {

void record_usage(UsageRec rec);

// Every buffered record in the order they came, leaving the buffer empty.
std::vector<UsageRec> drain_usage();

// Moves every buffered record into `store` (leaving the buffer empty); a
// record whose insert fails is dropped without a report.
void flush_usage(db::Db& store);

}  // namespace db
