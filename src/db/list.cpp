// The thread list: folder conditions, list pages, counts, whole threads.
#include <sqlite3.h>

#include <algorithm>
#include <limits>

#include "db/db.h"
#include "db/short_text.h"
#include "db/stmt.h"
#include "util/fmt.h"

namespace db {

namespace {

// The label test over a fixed system label name.
std::string has(const char* label) {
  return util::fmt("instr(',' || labels || ',', ',{},') > 0", label);
}
std::string lacks(const char* label) {
  return util::fmt("instr(',' || labels || ',', ',{},') = 0", label);
}

std::string join_and(std::initializer_list<std::string> parts) {
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out += " AND ";
    out += p;
  }
  return out;
}

const char* kNotSnoozed = "(snooze_until IS NULL OR snooze_until = 0)";

// A "reply" stops waiting once the thread holds a sent message (not a
// draft, not in trash) at the same time or later. `self` names the row.
std::string answered(const char* self) {
  return util::fmt(
      "EXISTS (SELECT 1 FROM messages s WHERE s.thread_id = {}.thread_id"
      " AND instr(',' || s.labels || ',', ',SENT,') > 0"
      " AND instr(',' || s.labels || ',', ',DRAFT,') = 0"
      " AND instr(',' || s.labels || ',', ',TRASH,') = 0"
      " AND s.internal_date >= {}.internal_date AND s.id != {}.id)",
      self, self, self);
}


}  // namespace

FolderFilter folder_filter(const std::string& folder) {
  if (folder == "inbox" || folder == "unread") return {join_and({has("INBOX"), kNotSnoozed}), {}};
  if (folder == "all") return {join_and({lacks("TRASH"), lacks("SPAM"), lacks("DRAFT")}), {}};
  if (folder == "sent") return {join_and({has("SENT"), lacks("TRASH")}), {}};
  if (folder == "drafts") return {join_and({has("DRAFT"), lacks("TRASH")}), {}};
  if (folder == "starred") return {join_and({has("STARRED"), lacks("TRASH")}), {}};
  if (folder == "trash") return {has("TRASH"), {}};
  if (folder == "snoozed") return {"snooze_until > 0", {}};
  if (folder.starts_with("label:")) {
    return {join_and({"instr(',' || labels || ',', ',' || ?9 || ',') > 0", lacks("TRASH")}),
            folder.substr(6)};
  }
  if (folder.starts_with("project:")) {
    return {join_and({lacks("TRASH"), lacks("SPAM"), lacks("DRAFT"),
                      "thread_id IN (SELECT thread_id FROM thread_project WHERE project_id = "
                      "CAST(?9 AS INTEGER))"}),
            folder.substr(8)};
  }
  if (folder.starts_with("cat:")) {
    return {join_and({has("INBOX"), "category = ?9", kNotSnoozed,
                      "(category != 'reply' OR NOT " + answered("messages") + ")"}),
            folder.substr(4)};
  }
  return {has("INBOX"), {}};
}

namespace {

// Folders of a few messages among many: walking the whole date index to
// fill a page would pass over every other message. Each of these folders
// has a term of its condition that an index of its own answers; the
// messages meeting that term are counted, up to kFewRows, through it.
constexpr int64_t kFewRows = 256;

const char* narrowing_term(const std::string& folder) {
  if (folder == "snoozed") return "snooze_until > 0";
  if (folder == "drafts") return "instr(',' || labels || ',', ',DRAFT,') > 0";
  if (folder.starts_with("cat:")) return "category = ?9";
  if (folder.starts_with("project:"))
    return "thread_id IN (SELECT thread_id FROM thread_project WHERE project_id = CAST(?9 AS INTEGER))";
  return nullptr;
}

// How many messages (at most kFewRows) meet the folder's narrowing term;
// nothing when the folder has none or the count fails.
std::optional<int64_t> few_rows(sqlite3* conn, const std::string& folder, const FolderFilter& f) {
  const char* term = narrowing_term(folder);
  if (!term) return std::nullopt;
  auto st = Stmt::prepare(
      conn, util::fmt("SELECT COUNT(*) FROM (SELECT 1 FROM messages WHERE {} LIMIT {})", term, kFewRows));
  if (!st.ok() || (f.param && !st->bind(9, *f.param).ok())) return std::nullopt;
  auto row = st->step();
  if (!row.ok() || !*row) return std::nullopt;
  auto n = col_i64(st->raw(), 0);
  if (!n.ok()) return std::nullopt;
  return *n;
}

// A search text of three characters or more is first looked up in the
// substring index: its trigrams, case folded as the index folds them (a
// wider folding than LIKE's, which folds ASCII letters only), give every
// row LIKE can match and some more, which the LIKE then drops. The pieces
// between "%" and "_" are what must appear; a text without a piece of three
// characters has no trigram to look up.
constexpr size_t kMaxTrigrams = 64;
// Up to this many candidates are read through the index; a text found in
// more rows is frequent enough for the walk newest first to meet it soon.
constexpr int64_t kFewCandidates = 1000;
// While the index is being filled (after an upgrade, during a large first
// sync), the rows it does not hold yet can be most of the store: a search
// with few candidates in the index then looks through the newest
// kUnindexedWalk of them beside those, so that a read stays short. Once
// fewer rows than that wait for the index, the result is the whole one.

std::optional<std::string> substring_query(const std::string& q) {
  std::string out;
  size_t terms = 0;
  std::vector<std::string> piece;  // the characters of the current piece
  auto flush = [&] {
    for (size_t i = 0; i + 3 <= piece.size() && terms < kMaxTrigrams; ++i, ++terms) {
      std::string tri = piece[i] + piece[i + 1] + piece[i + 2];
      std::string quoted = "\"";
      for (char c : tri) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
      out += (out.empty() ? "" : " AND ") + quoted + "\"";
    }
    piece.clear();
  };
  for (size_t i = 0; i < q.size();) {
    size_t n = 1;
    auto lead = static_cast<unsigned char>(q[i]);
    if (lead >= 0xF0) n = 4;
    else if (lead >= 0xE0) n = 3;
    else if (lead >= 0xC0) n = 2;
    n = std::min(n, q.size() - i);
    std::string c = q.substr(i, n);
    i += n;
    if (c == "%" || c == "_") flush();
    else piece.push_back(std::move(c));
  }
  flush();
  if (out.empty()) return std::nullopt;
  return out;
}

// The substring index's cursor (with `tails`, the lower of it and the tail
// index's) and how many rows at most lie at or above it (the rowids up to
// the last one), which the index does not hold yet.
struct Unindexed {
  int64_t below = 0, at_most = 0;
};
std::optional<Unindexed> unindexed(sqlite3* conn, bool tails) {
  auto st = Stmt::prepare(conn, tails ? "SELECT min(s.below, t.below), (SELECT coalesce(max(rowid), 0) FROM messages) "
                                        "FROM msg_sub_cursor s, msg_tail_cursor t"
                                      : "SELECT below, (SELECT coalesce(max(rowid), 0) FROM messages) FROM msg_sub_cursor");
  if (!st.ok()) return std::nullopt;
  auto row = st->step();
  if (!row.ok() || !*row) return std::nullopt;
  auto below = col_i64(st->raw(), 0), last = col_i64(st->raw(), 1);
  if (!below.ok() || !last.ok()) return std::nullopt;
  return Unindexed{*below, std::max<int64_t>(0, *last + 1 - *below)};
}

// How many rows (at most kFewCandidates) the substring index gives.
std::optional<int64_t> candidate_rows(sqlite3* conn, const std::string& match) {
  auto st = Stmt::prepare(conn, util::fmt("SELECT COUNT(*) FROM (SELECT 1 FROM msg_sub WHERE msg_sub MATCH ?1 LIMIT {})",
                                          kFewCandidates));
  if (!st.ok() || !st->bind(1, match).ok()) return std::nullopt;
  auto row = st->step();
  if (!row.ok() || !*row) return std::nullopt;
  auto n = col_i64(st->raw(), 0);
  if (!n.ok()) return std::nullopt;
  return *n;
}

// A text of one or two characters is found wherever a trigram of the
// substring index or of the tail index begins with it, folded as they fold
// it: the rows of those entries, which the two indexes' terms list.
constexpr const char* kPrefixRows =
    "SELECT doc FROM temp.msg_sub_terms WHERE term >= ?10 AND term <= ?13 "
    "UNION ALL SELECT doc FROM temp.msg_tail_terms WHERE term >= ?10 AND term <= ?13";

// How many entries (at most kFewCandidates; a row may have several) begin
// with the prefix.
std::optional<int64_t> prefix_entries(sqlite3* conn, const std::string& prefix) {
  auto st = Stmt::prepare(conn, util::fmt("SELECT COUNT(*) FROM ({} LIMIT {})", kPrefixRows, kFewCandidates));
  if (!st.ok() || !st->bind(10, prefix).ok() || !st->bind(13, prefix_bound(prefix)).ok()) return std::nullopt;
  auto row = st->step();
  if (!row.ok() || !*row) return std::nullopt;
  auto n = col_i64(st->raw(), 0);
  if (!n.ok()) return std::nullopt;
  return *n;
}

}  // namespace

Result<std::vector<ListItem>> Db::list(const std::string& folder, const std::string& q,
                                       int64_t limit, std::optional<int64_t> before) {
  FolderFilter f = folder_filter(folder);
  // f: the folder's messages that match the text. page: the representatives
  // (each thread's newest row of f; on equal dates the first stored) older
  // than the cursor, found by walking idx_msg_list newest first, so that
  // only the shown threads are visited; equal dates of different threads
  // come in thread id order. g: the flags and counts of those threads.
  // A folder of few messages (see few_rows), or a search text that the
  // substring index finds in few rows (see substring_query; a text of one
  // or two characters, kPrefixRows), is instead read
  // whole through its own index (f materialised) and sorted; a folder
  // without any message that meets its narrowing term, or a text without
  // any candidate row, is empty without a statement. The rows the substring
  // index does not hold yet (at or above its cursor) are candidates too, the
  // newest kUnindexedWalk of them. f holds only the columns the page and g
  // read: materialised, it is scanned once per row of itself (each row's
  // newer rows of its thread), and with the bodies in it every scan would
  // read them all again.
  std::lock_guard lock(mu_);
  int64_t floor = kNoFloor;
  if (q.empty()) {
    TB_ASSIGN(auto mark, paging_mark_locked(folder == "unread" ? "inbox" : folder));
    if (mark) floor = mark->floor;
  }
  auto few = few_rows(conn_, folder, f);
  if (few && *few == 0) return std::vector<ListItem>();
  auto sub = substring_query(q);
  auto prefix = sub ? std::nullopt : short_text_prefix(conn_, q);
  auto tail = sub || prefix ? unindexed(conn_, prefix.has_value()) : std::nullopt;
  auto hits = !tail ? std::nullopt : sub ? candidate_rows(conn_, *sub) : prefix_entries(conn_, *prefix);
  if (hits && *hits == 0 && tail->at_most == 0) return std::vector<ListItem>();
  const bool through_sub = hits && *hits < kFewCandidates;
  const bool whole = (few && *few < kFewRows) || through_sub;
  const char* unread_clause =
      folder == "unread"
          ? "AND (SELECT MAX(u.is_unread) FROM f u WHERE u.thread_id = a.thread_id) = 1"
          : "";
  std::string sql = util::fmt(
      "WITH f AS {} (SELECT rowid AS rid, id, thread_id, from_addr, to_addr, subject, snippet, date, "
      "internal_date, labels, summary, category, is_unread, attachments FROM messages WHERE {}{} AND (?1 = '' OR "
      "subject LIKE ?2 OR from_addr LIKE ?2 OR to_addr LIKE ?2 OR snippet LIKE ?2 OR body_text "
      "LIKE ?2)), "
      "page AS MATERIALIZED (SELECT a.rid, a.id, a.thread_id, a.from_addr, a.to_addr, a.subject, "
      "a.snippet, a.date, a.internal_date, a.labels, a.summary, a.category FROM f a "
      "WHERE a.internal_date < ?3 AND a.internal_date >= ?12 AND NOT EXISTS (SELECT 1 FROM f b WHERE b.thread_id = "
      "a.thread_id AND (b.internal_date > a.internal_date OR (b.internal_date = a.internal_date "
      "AND b.rid < a.rid))) {} ORDER BY a.internal_date DESC, a.thread_id LIMIT ?4), "
      "g AS (SELECT thread_id, COUNT(*) AS cnt, MAX(is_unread) AS any_unread, "
      "MAX(instr(',' || labels || ',', ',STARRED,') > 0) AS any_star, "
      "MAX(attachments != '[]') AS any_att, MAX(summary) AS any_summary FROM f "
      "WHERE thread_id IN (SELECT thread_id FROM page) GROUP BY thread_id) "
      "SELECT r.id, r.thread_id, r.from_addr, r.to_addr, r.subject, r.snippet, r.date, "
      "r.internal_date, g.any_unread, g.any_star, g.any_att, g.cnt, "
      "COALESCE(r.summary, g.any_summary), "
      "CASE WHEN r.category = 'reply' AND {} THEN NULL ELSE r.category END, r.labels "
      "FROM page r JOIN g ON g.thread_id = r.thread_id ORDER BY r.internal_date DESC, r.thread_id",
      whole ? "MATERIALIZED" : "NOT MATERIALIZED",
      !through_sub
          ? ""
          : util::fmt("rowid IN ({} UNION ALL SELECT rid FROM (SELECT rowid AS rid FROM messages WHERE rowid >= ?11 "
                      "ORDER BY rowid DESC LIMIT {})) AND ",
                      sub ? "SELECT rowid FROM msg_sub WHERE msg_sub MATCH ?10" : kPrefixRows, kUnindexedWalk),
      f.condition, unread_clause, answered("r"));

  TB_ASSIGN(Stmt st, Stmt::prepare(conn_, sql));
  std::vector<ListItem> out;
  // The rows of the page: representatives older than `upper` and not older
  // than `lower`, at most `max` (-1: all).
  auto read_page = [&](int64_t upper, int64_t lower, int64_t max) -> Status {
    TB_TRY(st.reset());
    TB_TRY(st.bind(1, q));
    TB_TRY(st.bind(2, "%" + q + "%"));
    TB_TRY(st.bind(3, upper));
    TB_TRY(st.bind(4, max));
    if (f.param) {
      for (int i = 5; i <= 8; ++i) TB_TRY(st.bind_null(i));
      TB_TRY(st.bind(9, *f.param));
    }
    if (through_sub) {
      TB_TRY(st.bind(10, sub ? *sub : *prefix));
      TB_TRY(st.bind(11, tail->below));
      if (!sub) TB_TRY(st.bind(13, prefix_bound(*prefix)));
    }
    TB_TRY(st.bind(12, lower));
    for (;;) {
      TB_ASSIGN(bool row, st.step());
      if (!row) break;
      sqlite3_stmt* s = st.raw();
      ListItem x;
      TB_ASSIGN(x.id, col_text(s, 0));
      TB_ASSIGN(x.thread_id, col_text(s, 1));
      TB_ASSIGN(x.from_addr, col_text(s, 2));
      TB_ASSIGN(x.to_addr, col_text(s, 3));
      TB_ASSIGN(x.subject, col_text(s, 4));
      TB_ASSIGN(x.snippet, col_text(s, 5));
      TB_ASSIGN(x.date, col_text(s, 6));
      TB_ASSIGN(x.internal_date, col_i64(s, 7));
      TB_ASSIGN(int64_t unread, col_i64(s, 8));
      TB_ASSIGN(int64_t star, col_i64(s, 9));
      TB_ASSIGN(int64_t att, col_i64(s, 10));
      x.is_unread = unread != 0;
      x.is_starred = star != 0;
      x.has_attachments = att != 0;
      TB_ASSIGN(x.thread_count, col_i64(s, 11));
      TB_ASSIGN(x.summary, col_opt_text(s, 12));
      TB_ASSIGN(x.category, col_opt_text(s, 13));
      TB_ASSIGN(x.labels, col_text(s, 14));
      out.push_back(std::move(x));
    }
    return ok();
  };
  TB_TRY(read_page(before.value_or(std::numeric_limits<int64_t>::max()), floor, limit));
  // The next page starts strictly below this page's last date: a page cut
  // inside a run of threads of one date takes the rest of the run, which
  // the next page would otherwise skip. The run comes in the same order,
  // thread id after thread id, so the threads already had are its start.
  if (limit > 0 && static_cast<int64_t>(out.size()) == limit) {
    const int64_t last = out.back().internal_date;
    size_t had = 0;
    for (size_t i = out.size(); i > 0 && out[i - 1].internal_date == last; --i) ++had;
    const size_t page_end = out.size();
    if (last < std::numeric_limits<int64_t>::max()) TB_TRY(read_page(last + 1, last, -1));
    out.erase(out.begin() + static_cast<std::ptrdiff_t>(page_end),
              out.begin() + static_cast<std::ptrdiff_t>(std::min(out.size(), page_end + had)));
  }
  return out;
}

namespace {

bool carries(const std::string& labels, const char* label) {
  for (const auto& l : split_labels(labels)) {
    if (l == label) return true;
  }
  return false;
}

bool is_sent(const Message& m) { return carries(m.labels, "SENT") && !carries(m.labels, "DRAFT"); }

}  // namespace

Result<std::vector<ListItem>> Db::list_threads(const std::vector<std::string>& thread_ids) {
  std::vector<ListItem> out;
  for (const auto& tid : thread_ids) {
    TB_ASSIGN(std::vector<Message> msgs, thread(tid));
    if (msgs.empty()) continue;
    const Message& rep = msgs.back();
    ListItem x;
    x.id = rep.id;
    x.thread_id = tid;
    x.from_addr = rep.from_addr;
    x.to_addr = rep.to_addr;
    x.subject = rep.subject;
    x.snippet = rep.snippet;
    x.date = rep.date;
    x.internal_date = rep.internal_date;
    x.labels = rep.labels;
    x.thread_count = static_cast<int64_t>(msgs.size());
    int64_t last_incoming = 0;
    for (const auto& m : msgs) {
      x.is_unread = x.is_unread || m.is_unread;
      x.is_starred = x.is_starred || carries(m.labels, "STARRED");
      x.has_attachments = x.has_attachments || !m.attachments.empty();
      if (!is_sent(m)) last_incoming = std::max(last_incoming, m.internal_date);
    }
    for (auto it = msgs.rbegin(); it != msgs.rend(); ++it) {
      if (it->summary) {
        x.summary = it->summary;
        break;
      }
    }
    bool answered_thread = std::any_of(msgs.begin(), msgs.end(), [&](const Message& m) {
      return is_sent(m) && m.internal_date >= last_incoming;
    });
    if (!(answered_thread && rep.category == std::optional<std::string>("reply"))) {
      x.category = rep.category;
    }
    out.push_back(std::move(x));
  }
  std::stable_sort(out.begin(), out.end(), [](const ListItem& a, const ListItem& b) {
    return a.internal_date > b.internal_date;
  });
  return out;
}

Result<std::vector<Message>> Db::thread_locked(const std::string& thread_id) {
  TB_ASSIGN(Stmt st, Stmt::prepare(conn_, util::fmt("SELECT {} FROM messages WHERE thread_id = ?1 "
                                                    "ORDER BY internal_date ASC",
                                                    kMessageColumns)));
  TB_TRY(st.bind(1, thread_id));
  return read_messages(st);
}

Result<std::vector<Message>> Db::thread(const std::string& thread_id) {
  std::lock_guard lock(mu_);
  return thread_locked(thread_id);
}

Result<std::vector<std::string>> Db::thread_ids_locked(const std::string& thread_id) {
  TB_ASSIGN(Stmt st, Stmt::prepare(conn_, "SELECT id FROM messages WHERE thread_id = ?1 "
                                          "ORDER BY internal_date ASC"));
  TB_TRY(st.bind(1, thread_id));
  std::vector<std::string> out;
  for (;;) {
    TB_ASSIGN(bool row, st.step());
    if (!row) break;
    TB_ASSIGN(std::string id, col_text(st.raw(), 0));
    out.push_back(std::move(id));
  }
  return out;
}

Result<std::vector<std::string>> Db::thread_ids(const std::string& thread_id) {
  std::lock_guard lock(mu_);
  return thread_ids_locked(thread_id);
}

}  // namespace db
