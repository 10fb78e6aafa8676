#include "db/checkpointer.h"

#include <sqlite3.h>

#include "db/stmt.h"

namespace db {

Result<std::unique_ptr<Checkpointer>> Checkpointer::start(const std::filesystem::path& path, sqlite3* writer,
                                                           int pages) {
  sqlite3* conn = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  if (int rc = sqlite3_open_v2(path.c_str(), &conn, flags, nullptr); rc != SQLITE_OK) {
    std::string msg = conn ? sqlite3_errmsg(conn) : sqlite3_errstr(rc);
    sqlite3_close(conn);
    return err(ErrKind::local, e(msg));
  }
  // A first read opens the log, which a checkpoint of a connection that has
  // read nothing yet would not find.
  sqlite3_busy_timeout(conn, 5000);
  if (Status s = exec_batch(conn, "SELECT 1 FROM sqlite_master LIMIT 1"); !s.ok()) {
    sqlite3_close(conn);
    return s.take_err();
  }
  return std::unique_ptr<Checkpointer>(new Checkpointer(conn, writer, pages));
}

Checkpointer::Checkpointer(sqlite3* conn, sqlite3* writer, int pages) : conn_(conn), writer_(writer), pages_(pages) {
  thread_ = std::thread([this] { loop(); });
  // Replaces the writer's own automatic checkpoint (which is a hook too).
  sqlite3_wal_hook(writer_, &Checkpointer::on_commit, this);
}

Checkpointer::~Checkpointer() {
  sqlite3_wal_autocheckpoint(writer_, pages_);
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  wake_.notify_one();
  thread_.join();
  sqlite3_close(conn_);
}

int Checkpointer::on_commit(void* self, sqlite3* writer, const char* schema, int pages_in_log) {
  auto* c = static_cast<Checkpointer*>(self);
  if (pages_in_log < c->pages_) return SQLITE_OK;
  // The log starts again from its beginning only at a transaction that
  // finds all of it copied; under writes one after another the checkpointer
  // never finds it so and the log would grow without end. Past twice the
  // mark the commit copies the rest itself (most of it is copied already),
  // as it did before there was a checkpointer, so the next one starts over.
  if (pages_in_log >= 2 * c->pages_) {
    (void)sqlite3_wal_checkpoint_v2(writer, schema, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    return SQLITE_OK;
  }
  {
    std::lock_guard lock(c->mu_);
    c->due_ = true;
  }
  c->wake_.notify_one();
  return SQLITE_OK;
}

void Checkpointer::loop() {
  std::unique_lock lock(mu_);
  for (;;) {
    wake_.wait(lock, [this] { return due_ || stop_; });
    if (stop_) return;
    due_ = false;
    lock.unlock();
    // Passive: copies what no reader still needs and waits for nobody; what
    // it could not copy waits for the next mark. A failure (the file busy
    // with another checkpoint, say) leaves the log as it was, still whole.
    int in_log = 0, copied = 0;
    const int rc = sqlite3_wal_checkpoint_v2(conn_, nullptr, SQLITE_CHECKPOINT_PASSIVE, &in_log, &copied);
    lock.lock();
    if (rc == SQLITE_OK) ++runs_;
  }
}

int Checkpointer::runs() {
  std::lock_guard lock(mu_);
  return runs_;
}

}  // namespace db
