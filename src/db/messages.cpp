// Message writes and single-message reads.
#include <sqlite3.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "db/addresses.h"
#include "db/batch.h"
#include "db/db.h"
#include "db/stmt.h"
#include "util/fmt.h"

namespace db {

Result<Message> Db::row_to_message(sqlite3_stmt* st) {
  Message m;
  std::string* texts[] = {&m.id,      &m.thread_id, &m.from_addr, &m.reply_to,  &m.to_addr, &m.cc,
                          &m.subject, &m.date,      &m.snippet,   &m.body_text, &m.body_html};
  for (int i = 0; i < 11; ++i) {
    TB_ASSIGN(*texts[i], col_text(st, i));
  }
  TB_ASSIGN(m.internal_date, col_i64(st, 11));
  TB_ASSIGN(int64_t unread, col_i64(st, 12));
  m.is_unread = unread != 0;
  TB_ASSIGN(m.labels, col_text(st, 13));
  TB_ASSIGN(m.message_id_header, col_text(st, 14));
  TB_ASSIGN(m.references, col_text(st, 15));
  TB_ASSIGN(m.summary, col_opt_text(st, 16));
  TB_ASSIGN(std::string att, col_text(st, 17));
  m.attachments = attachments_from_text(att);
  TB_ASSIGN(m.category, col_opt_text(st, 18));
  return m;
}

Result<std::vector<Message>> Db::read_messages(Stmt& st) {
  std::vector<Message> out;
  for (;;) {
    TB_ASSIGN(bool row, st.step());
    if (!row) break;
    TB_ASSIGN(Message m, row_to_message(st.raw()));
    out.push_back(std::move(m));
  }
  return out;
}

Status Db::upsert(const Message& m) {
  return write_batch([&](Batch& batch) { return batch.upsert(m); });
}

Result<std::optional<Message>> Db::get(const std::string& id) {
  std::lock_guard lock(mu_);
  TB_ASSIGN(Stmt st,
            Stmt::prepare(conn_, util::fmt("SELECT {} FROM messages WHERE id = ?1", kMessageColumns)));
  TB_TRY(st.bind(1, id));
  TB_ASSIGN(bool row, st.step());
  if (!row) return std::optional<Message>();
  TB_ASSIGN(Message m, row_to_message(st.raw()));
  return std::optional<Message>(std::move(m));
}

bool Db::exists(const std::string& id) {
  std::lock_guard lock(mu_);
  auto st = Stmt::prepare(conn_, "SELECT 1 FROM messages WHERE id = ?1");
  if (!st.ok() || !st->bind(1, id).ok()) return false;
  auto row = st->step();
  return row.ok() && *row;
}

std::int64_t Db::change_count() {
  std::lock_guard lock(mu_);
  return sqlite3_total_changes64(conn_);
}

Status Db::delete_message(const std::string& id) {
  std::lock_guard lock(mu_);
  return exec_bound(conn_, "DELETE FROM messages WHERE id = ?1", id);
}

Status Db::rename(const std::string& id, const std::string& new_id, const std::string& labels) {
  std::lock_guard lock(mu_);
  return exec_bound(conn_, "UPDATE messages SET id = ?2, labels = ?3 WHERE id = ?1", id, new_id,
                    labels);
}

bool Db::adopt_pending(const std::string& message_id_header, const std::string& new_id) {
  if (message_id_header.empty()) return false;
  std::lock_guard lock(mu_);
  return Batch(conn_, *batch_statements_).adopt_pending(message_id_header, new_id);
}

namespace {

// Ends the transaction of a batch however the batch ends: what was written
// is committed; a commit that fails rolls back.
class Transaction {
 public:
  explicit Transaction(sqlite3* conn) : conn_(conn) {}
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction() { (void)commit(); }
  Status begin() {
    TB_TRY(exec_batch(conn_, "BEGIN IMMEDIATE"));
    open_ = true;
    return ok();
  }
  Status commit() {
    if (!open_) return ok();
    open_ = false;
    Status s = exec_batch(conn_, "COMMIT");
    if (!s.ok() && !sqlite3_get_autocommit(conn_)) exec_batch(conn_, "ROLLBACK").ok();
    return s;
  }
  void rollback() {
    if (!open_) return;
    open_ = false;
    if (!sqlite3_get_autocommit(conn_)) exec_batch(conn_, "ROLLBACK").ok();
  }

 private:
  sqlite3* conn_;
  bool open_ = false;
};

}  // namespace

Status Db::write_batch(const std::function<Status(Batch&)>& fn) {
  ++batches_waiting_;  // a step of the substring index gives way
  std::lock_guard lock(mu_);
  --batches_waiting_;
  Transaction tx(conn_);
  TB_TRY(tx.begin());
  Status s, indexed;
  {
    Batch batch(conn_, *batch_statements_);  // its statements are reset before the commit
    s = fn(batch);
    indexed = batch.finish();
  }
  // Rows without their index entries are not committed.
  if (!indexed.ok()) {
    tx.rollback();
    return indexed;
  }
  Status c = tx.commit();
  return s.ok() ? c : s;
}

Result<bool> Db::index_substrings(int max_rows) {
  if (batches_waiting_ > 0) return true;
  std::lock_guard lock(mu_);
  Transaction tx(conn_);
  TB_TRY(tx.begin());
  Result<bool> left = Batch(conn_, *batch_statements_).index_substrings(max_rows);
  // The address table takes a row in a small part of a text index's time:
  // it is filled more rows a step, and long before them.
  Result<bool> addresses_left =
      left.ok() ? fill_addresses(conn_, int64_t{max_rows} * kAddressRowsPerIndexedRow) : left;
  if (!addresses_left.ok()) {
    tx.rollback();
    return addresses_left;
  }
  TB_TRY(tx.commit());
  return *left || *addresses_left;
}

namespace {

// The ids beginning with a prefix are one range of the primary key:
// id >= prefix AND id < the least text above every text that begins with
// it. Text compares byte by byte, so that bound is the prefix with its
// trailing 0xFF bytes dropped and its last byte raised by one; a prefix
// made only of 0xFF bytes (or an empty one) has no upper bound.
std::optional<std::string> prefix_end(const std::string& prefix) {
  std::string end = prefix;
  while (!end.empty() && static_cast<unsigned char>(end.back()) == 0xFF) end.pop_back();
  if (end.empty()) return std::nullopt;
  end.back() = static_cast<char>(static_cast<unsigned char>(end.back()) + 1);
  return end;
}

// "id >= ?1 AND id < ?2" (or without the upper bound), bound.
Result<Stmt> prefix_statement(sqlite3* conn, const char* head, const std::string& prefix) {
  auto end = prefix_end(prefix);
  TB_ASSIGN(Stmt st, Stmt::prepare(conn, util::fmt("{} WHERE id >= ?1{}", head, end ? " AND id < ?2" : "")));
  TB_TRY(st.bind(1, prefix));
  if (end) TB_TRY(st.bind(2, *end));
  return st;
}

}  // namespace

Status Db::delete_prefix(const std::string& prefix) {
  std::lock_guard lock(mu_);
  TB_ASSIGN(Stmt st, prefix_statement(conn_, "DELETE FROM messages", prefix));
  return st.run();
}

// Read through idx_msg_id_labels, so that the rows themselves (with their
// bodies on overflow pages) are never visited.
Result<std::vector<std::pair<std::string, std::string>>> Db::ids_with_prefix(
    const std::string& prefix) {
  std::lock_guard lock(mu_);
  TB_ASSIGN(Stmt st, prefix_statement(conn_, "SELECT id, labels FROM messages INDEXED BY idx_msg_id_labels", prefix));
  std::vector<std::pair<std::string, std::string>> out;
  for (;;) {
    TB_ASSIGN(bool row, st.step());
    if (!row) break;
    TB_ASSIGN(std::string id, col_text(st.raw(), 0));
    TB_ASSIGN(std::string labels, col_text(st.raw(), 1));
    out.emplace_back(std::move(id), std::move(labels));
  }
  return out;
}

Result<std::vector<std::pair<std::string, int64_t>>> Db::ids_with_label_dates(
    const std::string& label) {
  std::lock_guard lock(mu_);
  TB_ASSIGN(Stmt st, Stmt::prepare(conn_,
                                   "SELECT id, internal_date FROM messages "
                                   "WHERE instr(',' || labels || ',', ',' || ?1 || ',') > 0"));
  TB_TRY(st.bind(1, label));
  std::vector<std::pair<std::string, int64_t>> out;
  for (;;) {
    TB_ASSIGN(bool row, st.step());
    if (!row) break;
    TB_ASSIGN(std::string id, col_text(st.raw(), 0));
    TB_ASSIGN(int64_t date, col_i64(st.raw(), 1));
    out.emplace_back(std::move(id), date);
  }
  return out;
}

std::vector<std::string> Db::labels_of_locked(const std::string& id) {
  auto st = Stmt::prepare(conn_, "SELECT labels FROM messages WHERE id = ?1");
  if (!st.ok() || !st->bind(1, id).ok()) return {};
  auto row = st->step();
  if (!row.ok() || !*row) return {};
  auto text = col_text(st->raw(), 0);
  if (!text.ok()) return {};
  return split_labels(*text);
}

std::vector<std::string> Db::labels_of(const std::string& id) {
  std::lock_guard lock(mu_);
  return labels_of_locked(id);
}

// Read through idx_msg_id_labels, as ids_with_prefix is: a page of a fill
// asks for its fifty ids at once, not one statement each.
Result<std::map<std::string, std::string>> Db::stored_labels(const std::vector<std::string>& ids) {
  std::map<std::string, std::string> out;
  if (ids.empty()) return out;
  std::lock_guard lock(mu_);
  TB_ASSIGN(Stmt st, Stmt::prepare(conn_,
                                   "SELECT id, labels FROM messages INDEXED BY idx_msg_id_labels "
                                   "WHERE id IN (SELECT value FROM json_each(?1))"));
  TB_TRY(st.bind(1, nlohmann::json(ids).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)));
  for (;;) {
    TB_ASSIGN(bool row, st.step());
    if (!row) break;
    TB_ASSIGN(std::string id, col_text(st.raw(), 0));
    TB_ASSIGN(out[std::move(id)], col_text(st.raw(), 1));
  }
  return out;
}

Status Db::set_labels_locked(const std::string& id, const std::vector<std::string>& labels) {
  bool unread = std::find(labels.begin(), labels.end(), "UNREAD") != labels.end();
  return exec_bound(conn_, "UPDATE messages SET labels = ?2, is_unread = ?3 WHERE id = ?1", id,
                    join_labels(labels), unread);
}

Status Db::set_labels(const std::string& id, const std::vector<std::string>& labels) {
  std::lock_guard lock(mu_);
  return set_labels_locked(id, labels);
}

Status Db::modify_message_labels_locked(const std::string& id, const std::vector<std::string>& add,
                                        const std::vector<std::string>& remove) {
  std::vector<std::string> labels = labels_of_locked(id);
  std::erase_if(labels, [&](const std::string& l) {
    return std::find(remove.begin(), remove.end(), l) != remove.end();
  });
  for (const auto& a : add) {
    if (std::find(labels.begin(), labels.end(), a) == labels.end()) labels.push_back(a);
  }
  return set_labels_locked(id, labels);
}

// The read and the write of a label edit happen under one hold of the lock,
// so two edits of the same message cannot lose each other's change.
Status Db::modify_message_labels(const std::string& id, const std::vector<std::string>& add,
                                 const std::vector<std::string>& remove) {
  std::lock_guard lock(mu_);
  return modify_message_labels_locked(id, add, remove);
}

Status Db::modify_thread_labels(const std::string& thread_id, const std::vector<std::string>& add,
                                const std::vector<std::string>& remove) {
  std::lock_guard lock(mu_);
  TB_ASSIGN(auto ids, thread_ids_locked(thread_id));
  for (const auto& id : ids) TB_TRY(modify_message_labels_locked(id, add, remove));
  return ok();
}

std::optional<std::string> Db::thread_of_message_id(const std::string& message_id_header) {
  if (message_id_header.empty()) return std::nullopt;
  std::lock_guard lock(mu_);
  return Batch(conn_, *batch_statements_).thread_of_message_id(message_id_header);
}

// Scheduled sends and snooze returns are kept: they are the user's own
// work, not a copy of the server's mail.
Status Db::clear_messages() {
  std::lock_guard lock(mu_);
  // The address table emptied first holds no row its triggers would take
  // out one by one.
  TB_TRY(exec_batch(conn_, "DELETE FROM msg_addr; UPDATE msg_addr_cursor SET below = 0;"));
  TB_TRY(exec_batch(conn_, "DELETE FROM messages"));
  // The rows fetched again are indexed from the first one on.
  TB_TRY(exec_batch(conn_, "UPDATE msg_sub_cursor SET below = 0 WHERE NOT EXISTS (SELECT 1 FROM messages)"));
  TB_TRY(exec_batch(conn_, "UPDATE msg_tail_cursor SET below = 0 WHERE NOT EXISTS (SELECT 1 FROM messages)"));
  // The pages start again from the newest message.
  TB_TRY(exec_batch(conn_, "DELETE FROM paging_marks"));
  return exec_batch(conn_, "DELETE FROM thread_project WHERE manual = 0");
}

int64_t Db::message_count() {
  std::lock_guard lock(mu_);
  auto st = Stmt::prepare(conn_, "SELECT COUNT(*) FROM messages");
  if (!st.ok()) return 0;
  auto row = st->step();
  if (!row.ok() || !*row) return 0;
  return col_i64(st->raw(), 0).value_or(0);
}

Status Db::set_snooze(const std::string& thread_id, std::optional<int64_t> until) {
  std::lock_guard lock(mu_);
  return exec_bound(conn_, "UPDATE messages SET snooze_until = ?2 WHERE thread_id = ?1", thread_id,
                    until.value_or(0));
}

Status Db::set_category(const std::string& thread_id, const std::string& category) {
  std::lock_guard lock(mu_);
  return exec_bound(conn_, "UPDATE messages SET category = ?2 WHERE thread_id = ?1", thread_id,
                    category);
}

Status Db::set_summary(const std::string& id, const std::string& summary) {
  std::lock_guard lock(mu_);
  return exec_bound(conn_, "UPDATE messages SET summary = ?2 WHERE id = ?1", id, summary);
}

}  // namespace db
