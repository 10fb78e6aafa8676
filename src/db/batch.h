#pragma once
// The message writes of a fetch, run with the store's lock held: each
// statement is prepared once and reused for every message.
//
// The full-text index is fed here, not by triggers: a statement that fires
// a trigger runs in a statement savepoint, and FTS5 writes its pending
// entries out as a segment of their own at every savepoint, one tiny
// segment per message, merged again and again. The entries of a batch are
// instead written together at its end (finish), in the order the triggers
// gave them, so that the index holds exactly what they would have left.
// Deletes still go through the index's delete trigger. The substring index
// (msg_sub, trigrams of the texts the list's search text is matched in) is
// fed the same way, but only for rows below its cursor (see
// Db::index_substrings): the changed texts of rows already in it, and a new
// row given a rowid below the cursor (one freed by deleting the last row).
// New rows at or above it are left for Db::index_substrings, so that a
// fetch does not wait for their trigrams. The tail index (msg_tail, the
// last two characters of each of those texts) is fed alike up to a cursor
// of its own, which never lies above the substring index's.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/message.h"
#include "db/stmt.h"
#include "util/result.h"

namespace db {

// The statements of the batches, kept by the store from one batch to the
// next: the message insert alone takes about half a millisecond to prepare
// (its count triggers are compiled with it), as much as writing a few
// messages.
struct BatchStatements {
  std::optional<Stmt> upsert, pending, drop, adopt, thread, old, cursor, next_rows, move_cursor, index_add, index_remove, sub_add, sub_remove,
      tail_cursor, move_tail_cursor, tail_add, tail_remove;
  // Resets each one, so that none holds a read of the file past its batch.
  void reset_all();
};

class Batch {
 public:
  // A message whose bodies take more than kLargeBodies bytes is written
  // with the page cache cut to kLargeCacheKib until the batch ends: its
  // pages then go out to the log as they are written instead of filling
  // the cache beside the message's text and its row (up to 64 MB more).
  static constexpr size_t kLargeBodies = 8u << 20;
  static constexpr int kLargeCacheKib = 2048;

  Batch(sqlite3* conn, BatchStatements& statements) : conn_(conn), st_(statements) {}
  ~Batch();
  Batch(const Batch&) = delete;
  Batch& operator=(const Batch&) = delete;

  // As db::Db::upsert, db::Db::adopt_pending and db::Db::thread_of_message_id.
  Status upsert(const Message& m);
  // The same, the body text handed on to the text index rather than copied
  // (a very large message would otherwise be held twice more): `m` is left
  // without it.
  Status upsert_taking_text(Message& m);
  bool adopt_pending(const std::string& message_id_header, const std::string& new_id);
  std::optional<std::string> thread_of_message_id(const std::string& message_id_header);

  // Writes the index entries of the upserts so far; before the commit.
  Status finish();

  // As db::Db::index_substrings, inside the caller's transaction.
  Result<bool> index_substrings(int max_rows);

 private:
  Status upsert_with(const Message& m, std::string* body_to_take);
  struct IndexText {
    std::string subject, from_addr, to_addr, snippet, body_text;
    // The columns of the full-text index alike (the snippet is not among them).
    bool same_words(const IndexText& o) const {
      return subject == o.subject && from_addr == o.from_addr && to_addr == o.to_addr && body_text == o.body_text;
    }
    bool operator==(const IndexText&) const = default;
  };
  struct IndexOp {
    bool remove = false;  // the entry of these texts taken out, else put in
    std::int64_t rowid = 0;
    IndexText text;
    bool words = true;   // in the full-text index
    bool substrings = true;  // in the substring index
    bool tails = true;       // in the tail index
  };

  struct Feed;

  // The statement of `slot`, prepared on first use and reset for new bindings.
  Result<Stmt*> use(std::optional<Stmt>& slot, const char* sql);
  // The substring index's cursor, read once per batch (only
  // Db::index_substrings moves it, under the same lock).
  Result<std::int64_t> sub_cursor();
  // The tail index's cursor, alike.
  Result<std::int64_t> tail_cursor();
  Status move_cursor(std::optional<Stmt>& slot, const char* sql, std::int64_t below);

  void cut_cache();

  sqlite3* conn_;
  BatchStatements& st_;
  std::optional<std::int64_t> cache_before_;  // the connection's cache_size, while cut
  std::vector<IndexOp> index_ops_;
  std::optional<std::int64_t> sub_cursor_, tail_cursor_;
};

}  // namespace db
