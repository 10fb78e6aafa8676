#pragma once
// The message writes of a fetch, run with the store's lock held: each
// statement is prepared once and reused for every message.
#include <optional>
#include <string>

#include "db/message.h"
#include "db/stmt.h"
#include "util/result.h"

namespace db {

class Batch {
 public:
  explicit Batch(sqlite3* conn) : conn_(conn) {}
  Batch(const Batch&) = delete;
  Batch& operator=(const Batch&) = delete;

  // As db::Db::upsert, db::Db::adopt_pending and db::Db::thread_of_message_id.
  Status upsert(const Message& m);
  bool adopt_pending(const std::string& message_id_header, const std::string& new_id);
  std::optional<std::string> thread_of_message_id(const std::string& message_id_header);

 private:
  // The statement of `slot`, prepared on first use and reset for new bindings.
  Result<Stmt*> use(std::optional<Stmt>& slot, const char* sql);

  sqlite3* conn_;
  std::optional<Stmt> upsert_, pending_, drop_, adopt_, thread_;
};

}  // namespace db
