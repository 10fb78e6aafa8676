#pragma once
// Copies a store's write-ahead log back into the store file on a thread of
// its own, over a connection of its own, so that the commit that fills the
// log past its mark does not also pay for the copy and the file's sync (a
// tenth of a second for 40 MB). Every commit is still synced into the log
// as before; only who copies the log changes.
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "util/result.h"

struct sqlite3;

namespace db {

class Checkpointer {
 public:
  // Opens its connection to the store at `path` (already in WAL mode) and
  // starts its thread; from then on `writer`'s commits that leave `pages` or
  // more pages in the log wake it. It must outlive none of the writer's
  // commits: destroy it before closing `writer`.
  static Result<std::unique_ptr<Checkpointer>> start(const std::filesystem::path& path, sqlite3* writer, int pages);
  ~Checkpointer();  // hands the writer back to its own checkpoints, stops and joins
  Checkpointer(const Checkpointer&) = delete;
  Checkpointer& operator=(const Checkpointer&) = delete;

  // Checkpoints that ran to their end so far.
  int runs();

 private:
  Checkpointer(sqlite3* conn, sqlite3* writer, int pages);
  static int on_commit(void* self, sqlite3* writer, const char* schema, int pages_in_log);
  void loop();

  sqlite3* conn_;
  sqlite3* writer_;
  const int pages_;
  std::mutex mu_;
  std::condition_variable wake_;
  bool due_ = false;
  bool stop_ = false;
  int runs_ = 0;
  std::thread thread_;
};

}  // namespace db
