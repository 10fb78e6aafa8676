#pragma once
// The address table of the contact list (msg_addr, see db.cpp): its fill
// step and the newest address rows read from it (inside the store module).
#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "db/hit.h"
#include "util/result.h"

namespace db {

// Rows of the address table filled in a step of Db::index_substrings for
// each row of the text indexes.
inline constexpr int64_t kAddressRowsPerIndexedRow = 8;

// Puts the address rows of the next `max_rows` messages (in rowid order)
// into the table and moves its cursor past them, inside the caller's
// transaction. True while messages are left.
Result<bool> fill_addresses(sqlite3* conn, int64_t max_rows);

// The newest `limit` messages without SPAM, newest first (equal dates the
// later stored first): from the table, and from the messages themselves
// for the rows above its cursor. Each row is handed to `fn` as it is read.
Status visit_newest_address_rows(sqlite3* conn, int64_t limit, const std::function<void(const AddressRowView&)>& fn);
// The same rows, copied.
Result<std::vector<AddressRow>> newest_address_rows(sqlite3* conn, int64_t limit);

}  // namespace db
