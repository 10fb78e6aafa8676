#include "db/batch.h"

#include <algorithm>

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
  for (auto* slot : {&upsert, &pending, &drop, &adopt, &thread, &old, &cursor, &next_rows, &move_cursor, &index_add,
                     &index_remove, &sub_add, &sub_remove, &tail_cursor, &move_tail_cursor, &tail_add, &tail_remove}) {
    if (*slot) (void)(*slot)->reset();
  }
}

Batch::~Batch() {
  st_.reset_all();
  if (cache_before_) (void)exec_batch(conn_, ("PRAGMA cache_size = " + std::to_string(*cache_before_)).c_str());
}

// Best effort: a cache left as it was only costs memory.
void Batch::cut_cache() {
  if (cache_before_) return;
  auto st = Stmt::prepare(conn_, "PRAGMA cache_size");
  if (!st.ok()) return;
  auto row = st->step();
  if (!row.ok() || !*row) return;
  const std::int64_t before = sqlite3_column_int64(st->raw(), 0);
  if (exec_batch(conn_, ("PRAGMA cache_size = -" + std::to_string(kLargeCacheKib)).c_str()).ok()) cache_before_ = before;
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

Result<std::int64_t> Batch::sub_cursor() {
  if (sub_cursor_) return *sub_cursor_;
  TB_ASSIGN(Stmt* st, use(st_.cursor, "SELECT below FROM msg_sub_cursor"));
  TB_ASSIGN(bool row, st->step());
  if (!row) return err(ErrKind::local, e("msg_sub_cursor is empty"));
  TB_ASSIGN(std::int64_t below, col_i64(st->raw(), 0));
  TB_TRY(st->reset());
  sub_cursor_ = below;
  return below;
}

Result<std::int64_t> Batch::tail_cursor() {
  if (tail_cursor_) return *tail_cursor_;
  TB_ASSIGN(Stmt* st, use(st_.tail_cursor, "SELECT below FROM msg_tail_cursor"));
  TB_ASSIGN(bool row, st->step());
  if (!row) return err(ErrKind::local, e("msg_tail_cursor is empty"));
  TB_ASSIGN(std::int64_t below, col_i64(st->raw(), 0));
  TB_TRY(st->reset());
  tail_cursor_ = below;
  return below;
}

Status Batch::move_cursor(std::optional<Stmt>& slot, const char* sql, std::int64_t below) {
  TB_ASSIGN(Stmt* move, use(slot, sql));
  TB_TRY(move->bind(1, below));
  return move->run();
}

Status Batch::upsert(const Message& m) { return upsert_with(m, nullptr); }

Status Batch::upsert_taking_text(Message& m) { return upsert_with(m, &m.body_text); }

Status Batch::upsert_with(const Message& m, std::string* body_to_take) {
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
  if (m.body_text.size() + m.body_html.size() > kLargeBodies) cut_cache();
  TB_ASSIGN(Stmt* st, use(st_.upsert, kUpsert));
  const std::string* texts[] = {&m.id,      &m.thread_id, &m.from_addr, &m.reply_to, &m.to_addr,
                                &m.cc,      &m.subject,   &m.date,      &m.snippet};
  for (int i = 0; i < 9; ++i) TB_TRY(st->bind(i + 1, *texts[i]));
  // The bodies, the bulk of a message, are read where they are: `m`
  // outlives the statement's run.
  TB_TRY(st->bind_in_place(10, m.body_text));
  TB_TRY(st->bind_in_place(11, m.body_html));
  TB_TRY(st->bind(12, m.internal_date));
  TB_TRY(st->bind(13, m.is_unread));
  TB_TRY(st->bind(14, m.labels));
  TB_TRY(st->bind(15, m.message_id_header));
  TB_TRY(st->bind(16, m.references));
  TB_TRY(st->bind(17, att));
  TB_TRY(st->run());

  // An update keeps the row's rowid; an insert gets a new one.
  TB_ASSIGN(std::int64_t below, sub_cursor());
  TB_ASSIGN(std::int64_t tails_below, tail_cursor());
  IndexText now{m.subject, m.from_addr, m.to_addr, m.snippet,
                body_to_take ? std::move(*body_to_take) : m.body_text};
  if (old_rowid) {
    // An entry that would be taken out and put back the same stays.
    const bool same = old == now;
    bool words = !old.same_words(now), substrings = *old_rowid < below && !same,
         tails = *old_rowid < tails_below && !same;
    if (!words && !substrings && !tails) return ok();
    index_ops_.push_back({true, *old_rowid, std::move(old), words, substrings, tails});
    index_ops_.push_back({false, *old_rowid, std::move(now), words, substrings, tails});
    return ok();
  }
  const std::int64_t rowid = sqlite3_last_insert_rowid(conn_);
  index_ops_.push_back({false, rowid, std::move(now), true, rowid < below, rowid < tails_below});
  return ok();
}

// How one text index is fed: its statements, the texts it holds in column
// order, and which entries of a batch are its.
struct Batch::Feed {
  std::optional<Stmt> BatchStatements::*add;
  std::optional<Stmt> BatchStatements::*remove;
  const char* add_sql;
  const char* remove_sql;
  std::vector<std::string IndexText::*> columns;
  bool IndexOp::*wanted;
};

// Each index is fed all its entries in turn, so that the work of one stays
// in the processor's caches; the order within each index is the order of
// the writes.
Status Batch::finish() {
  static const Feed feeds[] = {
      {&BatchStatements::index_add, &BatchStatements::index_remove,
       "INSERT INTO msg_fts(rowid, subject, from_addr, to_addr, body_text) VALUES (?1, ?2, ?3, ?4, ?5)",
       "INSERT INTO msg_fts(msg_fts, rowid, subject, from_addr, to_addr, body_text) "
       "VALUES ('delete', ?1, ?2, ?3, ?4, ?5)",
       {&IndexText::subject, &IndexText::from_addr, &IndexText::to_addr, &IndexText::body_text},
       &IndexOp::words},
      {&BatchStatements::sub_add, &BatchStatements::sub_remove,
       "INSERT INTO msg_sub(rowid, subject, from_addr, to_addr, snippet, body_text) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
       "INSERT INTO msg_sub(msg_sub, rowid, subject, from_addr, to_addr, snippet, body_text) "
       "VALUES ('delete', ?1, ?2, ?3, ?4, ?5, ?6)",
       {&IndexText::subject, &IndexText::from_addr, &IndexText::to_addr, &IndexText::snippet, &IndexText::body_text},
       &IndexOp::substrings},
      // The same five texts, the view msg_tail_text's way.
      {&BatchStatements::tail_add, &BatchStatements::tail_remove,
       "INSERT INTO msg_tail(rowid, subject, from_addr, to_addr, snippet, body_text) VALUES (?1, "
       "substr(?2, -2) || char(1, 1), substr(?3, -2) || char(1, 1), substr(?4, -2) || char(1, 1), "
       "substr(?5, -2) || char(1, 1), substr(?6, -2) || char(1, 1))",
       "INSERT INTO msg_tail(msg_tail, rowid, subject, from_addr, to_addr, snippet, body_text) VALUES ('delete', ?1, "
       "substr(?2, -2) || char(1, 1), substr(?3, -2) || char(1, 1), substr(?4, -2) || char(1, 1), "
       "substr(?5, -2) || char(1, 1), substr(?6, -2) || char(1, 1))",
       {&IndexText::subject, &IndexText::from_addr, &IndexText::to_addr, &IndexText::snippet, &IndexText::body_text},
       &IndexOp::tails},
  };
  std::vector<IndexOp> ops = std::move(index_ops_);
  index_ops_.clear();
  for (const Feed& feed : feeds) {
    for (const auto& op : ops) {
      if (!(op.*feed.wanted)) continue;
      TB_ASSIGN(Stmt* st, op.remove ? use(st_.*feed.remove, feed.remove_sql) : use(st_.*feed.add, feed.add_sql));
      TB_TRY(st->bind(1, op.rowid));
      int column = 2;
      // `ops` holds the texts until the loop ends: no copy of a long body.
      for (auto text : feed.columns) TB_TRY(st->bind_in_place(column++, op.text.*text));
      TB_TRY(st->run());
    }
  }
  return ok();
}

// A step reads rows until either bound is reached (at least one row), so
// that a step over long messages is not much longer than one over a few
// hundred ordinary ones.
constexpr size_t kStepTextBytes = 1 << 20;

// While the tail index lies behind, a step brings it alone towards the
// substring index's cursor; from there on both move together.
Result<bool> Batch::index_substrings(int max_rows) {
  TB_ASSIGN(std::int64_t below, sub_cursor());
  TB_ASSIGN(std::int64_t tails_below, tail_cursor());
  const bool tails_only = tails_below < below;
  const std::int64_t from = tails_only ? tails_below : below;
  TB_ASSIGN(Stmt* rows, use(st_.next_rows,
                            "SELECT rowid, subject, from_addr, to_addr, snippet, body_text FROM messages "
                            "WHERE rowid >= ?1 ORDER BY rowid"));
  TB_TRY(rows->bind(1, from));
  bool left = false;
  size_t bytes = 0;
  std::int64_t next = from;
  for (int n = 0;; ++n) {
    TB_ASSIGN(bool row, rows->step());
    if (!row) break;
    const std::int64_t rowid = sqlite3_column_int64(rows->raw(), 0);
    if (tails_only && rowid >= below) {
      next = below;
      left = true;
      break;
    }
    if (n >= std::max(max_rows, 1) || (n > 0 && bytes >= kStepTextBytes)) {
      left = true;
      break;
    }
    IndexOp op{false, rowid, {}, false, !tails_only, true};
    TB_ASSIGN(op.text.subject, col_text(rows->raw(), 1));
    TB_ASSIGN(op.text.from_addr, col_text(rows->raw(), 2));
    TB_ASSIGN(op.text.to_addr, col_text(rows->raw(), 3));
    TB_ASSIGN(op.text.snippet, col_text(rows->raw(), 4));
    TB_ASSIGN(op.text.body_text, col_text(rows->raw(), 5));
    bytes += op.text.subject.size() + op.text.from_addr.size() + op.text.to_addr.size() + op.text.snippet.size() +
             op.text.body_text.size();
    next = rowid + 1;
    index_ops_.push_back(std::move(op));
  }
  TB_TRY(rows->reset());
  // The rows between the two cursors all taken: the tail index catches up.
  if (tails_only && !left) next = below;
  if (next == from) return left;
  TB_TRY(finish());
  TB_TRY(move_cursor(st_.move_tail_cursor, "UPDATE msg_tail_cursor SET below = ?1", next));
  tail_cursor_ = next;
  if (!tails_only) {
    TB_TRY(move_cursor(st_.move_cursor, "UPDATE msg_sub_cursor SET below = ?1", next));
    sub_cursor_ = next;
  }
  return left;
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
