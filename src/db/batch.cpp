#include "db/batch.h"

namespace db {

namespace {

constexpr const char* kUpsert =
    "INSERT INTO messages (id, thread_id, from_addr, reply_to, to_addr, cc, subject, date, snippet, "
    "body_text, body_html, internal_date, is_unread, labels, message_id_header, refs, attachments) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17) "
    "ON CONFLICT(id) DO UPDATE SET thread_id=excluded.thread_id, from_addr=excluded.from_addr, "
    "reply_to=excluded.reply_to, to_addr=excluded.to_addr, cc=excluded.cc, subject=excluded.subject, "
    "date=excluded.date, snippet=excluded.snippet, body_text=excluded.body_text, "
    "body_html=excluded.body_html, internal_date=excluded.internal_date, is_unread=excluded.is_unread, "
    "labels=excluded.labels, message_id_header=excluded.message_id_header, refs=excluded.refs, "
    "attachments=excluded.attachments";

}  // namespace

void BatchStatements::reset_all() {
  for (auto* slot : {&upsert, &pending, &drop, &adopt, &thread, &old, &index_add, &index_remove, &sub_add, &sub_remove}) {
    if (*slot) (void)(*slot)->reset();
  }
}

Result<Stmt*> Batch::use(std::optional<Stmt>& slot, const char* sql) {
  if (!slot) {
    TB_ASSIGN(Stmt st, Stmt::prepare(conn_, sql));
    slot.emplace(std::move(st));
  } else {
    TB_TRY(slot->reset());
  }
  return &*slot;
}

Status Batch::upsert(const Message& m) {
  std::string att = attachments_to_text(m.attachments);
  std::optional<std::int64_t> old_rowid;
  IndexText old;
  {
    TB_ASSIGN(Stmt* st, use(st_.old, "SELECT rowid, subject, from_addr, to_addr, body_text, snippet FROM messages WHERE id = ?1"));
    TB_TRY(st->bind(1, m.id));
    TB_ASSIGN(bool row, st->step());
    if (row) {
      old_rowid = sqlite3_column_int64(st->raw(), 0);
      TB_ASSIGN(old.subject, col_text(st->raw(), 1));
      TB_ASSIGN(old.from_addr, col_text(st->raw(), 2));
      TB_ASSIGN(old.to_addr, col_text(st->raw(), 3));
      TB_ASSIGN(old.body_text, col_text(st->raw(), 4));
      TB_ASSIGN(old.snippet, col_text(st->raw(), 5));
    }
    TB_TRY(st->reset());
  }
  TB_ASSIGN(Stmt* st, use(st_.upsert, kUpsert));
  const std::string* texts[] = {&m.id,      &m.thread_id, &m.from_addr, &m.reply_to,
                                &m.to_addr, &m.cc,        &m.subject,   &m.date,
                                &m.snippet, &m.body_text, &m.body_html};
  for (int i = 0; i < 11; ++i) TB_TRY(st->bind(i + 1, *texts[i]));
  TB_TRY(st->bind(12, m.internal_date));
  TB_TRY(st->bind(13, m.is_unread));
  TB_TRY(st->bind(14, m.labels));
  TB_TRY(st->bind(15, m.message_id_header));
  TB_TRY(st->bind(16, m.references));
  TB_TRY(st->bind(17, att));
  TB_TRY(st->run());

  // An update keeps the row's rowid; an insert gets a new one.
  IndexText now{m.subject, m.from_addr, m.to_addr, m.snippet, m.body_text};
  if (old_rowid) {
    // An entry that would be taken out and put back the same stays.
    bool words = !old.same_words(now), substrings = !(old == now);
    if (!substrings) return ok();
    index_ops_.push_back({true, *old_rowid, std::move(old), words, substrings});
    index_ops_.push_back({false, *old_rowid, std::move(now), words, substrings});
    return ok();
  }
  index_ops_.push_back({false, sqlite3_last_insert_rowid(conn_), std::move(now)});
  return ok();
}

// Each index is fed all its entries in turn, so that the work of one stays
// in the processor's caches; the order within each index is the order of
// the writes.
Status Batch::finish() {
  std::vector<IndexOp> ops = std::move(index_ops_);
  index_ops_.clear();
  for (const auto& op : ops) {
    if (!op.words) continue;
    TB_ASSIGN(Stmt* st, op.remove ? use(st_.index_remove,
                                       "INSERT INTO msg_fts(msg_fts, rowid, subject, from_addr, to_addr, body_text) "
                                       "VALUES ('delete', ?1, ?2, ?3, ?4, ?5)")
                                  : use(st_.index_add,
                                       "INSERT INTO msg_fts(rowid, subject, from_addr, to_addr, body_text) "
                                       "VALUES (?1, ?2, ?3, ?4, ?5)"));
    TB_TRY(st->bind(1, op.rowid));
    TB_TRY(st->bind(2, op.text.subject));
    TB_TRY(st->bind(3, op.text.from_addr));
    TB_TRY(st->bind(4, op.text.to_addr));
    TB_TRY(st->bind(5, op.text.body_text));
    TB_TRY(st->run());
  }
  for (const auto& op : ops) {
    if (!op.substrings) continue;
    TB_ASSIGN(Stmt* st, op.remove ? use(st_.sub_remove,
                                       "INSERT INTO msg_sub(msg_sub, rowid, subject, from_addr, to_addr, snippet, "
                                       "body_text) VALUES ('delete', ?1, ?2, ?3, ?4, ?5, ?6)")
                                  : use(st_.sub_add,
                                       "INSERT INTO msg_sub(rowid, subject, from_addr, to_addr, snippet, body_text) "
                                       "VALUES (?1, ?2, ?3, ?4, ?5, ?6)"));
    TB_TRY(st->bind(1, op.rowid));
    TB_TRY(st->bind(2, op.text.subject));
    TB_TRY(st->bind(3, op.text.from_addr));
    TB_TRY(st->bind(4, op.text.to_addr));
    TB_TRY(st->bind(5, op.text.snippet));
    TB_TRY(st->bind(6, op.text.body_text));
    TB_TRY(st->run());
  }
  return ok();
}

bool Batch::adopt_pending(const std::string& message_id_header, const std::string& new_id) {
  if (message_id_header.empty()) return false;
  std::string pending;
  {
    auto st = use(st_.pending,
                  "SELECT id FROM messages WHERE message_id_header = ?1 AND substr(id, 1, 2) = 'p:' LIMIT 1");
    if (!st.ok() || !(*st)->bind(1, message_id_header).ok()) return false;
    auto row = (*st)->step();
    if (!row.ok() || !*row) return false;
    auto id = col_text((*st)->raw(), 0);
    if (!id.ok()) return false;
    pending = std::move(id).value();
  }
  // The delete trigger writes to the index at once: the entries waiting go first.
  if (!finish().ok()) return false;
  // A row already stored under the new id makes room; its failure is ignored.
  if (auto drop = use(st_.drop, "DELETE FROM messages WHERE id = ?1"); drop.ok() && (*drop)->bind(1, new_id).ok())
    (void)(*drop)->run();
  auto st = use(st_.adopt, "UPDATE messages SET id = ?2 WHERE id = ?1");
  return st.ok() && (*st)->bind(1, pending).ok() && (*st)->bind(2, new_id).ok() && (*st)->run().ok();
}

std::optional<std::string> Batch::thread_of_message_id(const std::string& message_id_header) {
  if (message_id_header.empty()) return std::nullopt;
  auto st = use(st_.thread, "SELECT thread_id FROM messages WHERE message_id_header = ?1 LIMIT 1");
  if (!st.ok() || !(*st)->bind(1, message_id_header).ok()) return std::nullopt;
  auto row = (*st)->step();
  if (!row.ok() || !*row) return std::nullopt;
  auto t = col_text((*st)->raw(), 0);
  if (!t.ok()) return std::nullopt;
  return std::move(t).value();
}

}  // namespace db
