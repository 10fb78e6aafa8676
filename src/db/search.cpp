// Full-text search and the read queries of the assistant and contact list.
#include <sqlite3.h>
#include <cctype>
#include <unicode/uchar.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <optional>

#include "db/addresses.h"
#include "db/db.h"
#include "db/fts_tokens.h"
#include "db/rank.h"
#include "db/stmt.h"
#include "util/fmt.h"

namespace db {

namespace {

constexpr const char* kHitColumns =
    "m.id, m.thread_id, m.from_addr, m.to_addr, m.subject, m.internal_date, m.body_text";

constexpr const char* kOrdinary =
    "instr(',' || m.labels || ',', ',TRASH,') = 0 AND "
    "instr(',' || m.labels || ',', ',SPAM,') = 0 AND "
    "instr(',' || m.labels || ',', ',DRAFT,') = 0";

std::vector<UChar32> code_points(const std::string& s) {
  std::vector<UChar32> out;
  int32_t i = 0;
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  const auto n = static_cast<int32_t>(s.size());
  while (i < n) {
    UChar32 c;
    U8_NEXT(p, i, n, c);
    if (c >= 0) out.push_back(c);
  }
  return out;
}

bool is_alnum(UChar32 c) {
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  auto t = u_charType(c);
  return t == U_DECIMAL_DIGIT_NUMBER || t == U_LETTER_NUMBER || t == U_OTHER_NUMBER;
}

std::string to_utf8(const std::vector<UChar32>& cps, size_t from, size_t to) {
  std::string out;
  for (size_t i = from; i < to; ++i) {
    char buf[4];
    int32_t len = 0;
    UBool error = false;
    U8_APPEND(reinterpret_cast<uint8_t*>(buf), len, 4, cps[i], error);
    if (!error) out.append(buf, static_cast<size_t>(len));
  }
  return out;
}

}  // namespace

// One quoted FTS5 term per usable word; only letters, digits, "-", "." and
// "@" survive, so no user text reaches the query syntax unquoted.
std::optional<std::string> search_term(const std::string& word) {
  auto cps = code_points(word);
  size_t b = 0, e = cps.size();
  while (b < e && u_isUWhiteSpace(cps[b])) ++b;
  while (e > b && u_isUWhiteSpace(cps[e - 1])) --e;
  bool prefix = e > b && cps[e - 1] == '*';

  std::vector<UChar32> kept;
  for (UChar32 c : cps) {
    if (is_alnum(c) || c == '-' || c == '.' || c == '@') kept.push_back(c);
  }
  size_t from = 0, to = kept.size();
  auto edge = [](UChar32 c) { return c == '-' || c == '.'; };
  while (from < to && edge(kept[from])) ++from;
  while (to > from && edge(kept[to - 1])) --to;
  if (to - from < 2) return std::nullopt;
  std::string term = "\"" + to_utf8(kept, from, to) + "\"";
  if (prefix) term += "*";
  return term;
}

Result<Hit> Db::hit_row(sqlite3_stmt* st) {
  Hit h;
  TB_ASSIGN(h.id, col_text(st, 0));
  TB_ASSIGN(h.thread_id, col_text(st, 1));
  TB_ASSIGN(h.from_addr, col_text(st, 2));
  TB_ASSIGN(h.to_addr, col_text(st, 3));
  TB_ASSIGN(h.subject, col_text(st, 4));
  TB_ASSIGN(h.internal_date, col_i64(st, 5));
  TB_ASSIGN(h.body_text, col_text(st, 6));
  return h;
}

namespace {

// Reads hits until the rows end; unreadable rows are skipped and a failing
// step ends the list with what was read.
std::vector<Hit> read_hits(Stmt& st) {
  std::vector<Hit> out;
  for (;;) {
    auto row = st.step();
    if (!row.ok() || !*row) break;
    auto h = Db::hit_row(st.raw());
    if (h.ok()) out.push_back(std::move(h).value());
  }
  return out;
}

// The hits of a statement with two parameters: the selection and the limit.
template <class A>
Result<std::vector<Hit>> hits_query(sqlite3* conn, const std::string& sql, const A& first,
                                    int64_t limit) {
  TB_ASSIGN(Stmt st, Stmt::prepare(conn, sql));
  TB_TRY(st.bind(1, first));
  TB_TRY(st.bind(2, limit));
  return read_hits(st);
}

}  // namespace

namespace {

// Up to this many hits are kept while the index is read; a larger limit
// ranks every hit as the index orders them.
constexpr int64_t kMaxCutLimit = 1000;

using Ranked = std::pair<double, int64_t>;  // rank, rowid

// A prefix standing for more terms than this is searched as it is.
constexpr size_t kMostPrefixTerms = 16;

// The text as msg_fts's tokenizer ('unicode61 remove_diacritics 2', as the
// table is made) folds it, when it is one token.
std::optional<std::string> folded_token(sqlite3* conn, const std::string& text) {
  auto tokens =
      fts_tokens(conn, "unicode61", {"remove_diacritics", "2"}, FTS5_TOKENIZE_QUERY | FTS5_TOKENIZE_PREFIX, text, 2);
  if (!tokens || tokens->size() != 1) return std::nullopt;
  return std::move(tokens->front());
}

// The index's terms a prefix term ("text"*) stands for, each quoted, in
// the index's order. Nothing for a term that is no prefix of one token, or
// that stands for no term or for too many. A prefix's rows are joined by
// the index before a query's first row, once for the query and once more
// for the walk of its rows; its terms are each walked as they lie.
std::optional<std::vector<std::string>> prefix_terms(sqlite3* conn, const std::string& term) {
  if (term.size() < 4 || term.compare(term.size() - 2, 2, "\"*") != 0) return std::nullopt;
  auto prefix = folded_token(conn, term.substr(1, term.size() - 3));
  if (!prefix || prefix->empty()) return std::nullopt;
  auto next = Stmt::prepare(conn, "SELECT term FROM temp.msg_fts_terms WHERE term >= ?1 LIMIT 1");
  if (!next.ok()) return std::nullopt;
  std::vector<std::string> out;
  std::string from = *prefix;
  for (;;) {
    if (!next->reset().ok() || !next->bind(1, from).ok()) return std::nullopt;
    auto row = next->step();
    if (!row.ok()) return std::nullopt;
    if (!*row) break;
    auto t = col_text(next->raw(), 0);
    if (!t.ok()) return std::nullopt;
    if (t->compare(0, prefix->size(), *prefix) != 0) break;
    if (out.size() == kMostPrefixTerms) return std::nullopt;
    std::string quoted = "\"";
    for (char c : *t) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    out.push_back(quoted + "\"");
    // The least text after this term: no term holds a byte 0.
    from = *t + '\x01';
  }
  if (out.empty()) return std::nullopt;
  return out;
}

// The query of the terms joined by OR, each prefix as the terms it stands
// for where that pays, with each of the query's phrases' term in `group`
// (left empty when no prefix was replaced).
std::string ranked_query(sqlite3* conn, const std::vector<std::string>& terms, std::vector<int>& group) {
  std::string query;
  bool replaced = false;
  group.clear();
  for (size_t i = 0; i < terms.size(); ++i) {
    auto expanded = prefix_terms(conn, terms[i]);
    replaced = replaced || expanded;
    for (const auto& t : expanded ? *expanded : std::vector<std::string>{terms[i]}) {
      if (!query.empty()) query += " OR ";
      query += t;
      group.push_back(static_cast<int>(i));
    }
  }
  if (!replaced) group.clear();
  return query;
}

// The `limit` best hits of ordinary mail, in the order the index's ranking
// gives them (equal ranks by rowid, as its sort leaves them): the index is
// read once, rows that cannot rank before the current last kept hit are
// skipped by tb_rank_cut, and only rows that would be kept are looked up.
// Nothing when a statement fails: the caller then ranks the plain way,
// which reports the failure as it always has.
std::optional<std::vector<Hit>> best_hits(sqlite3* conn, const std::vector<std::string>& terms, int64_t limit) {
  auto scan = Stmt::prepare(conn, "SELECT rowid, tb_rank_cut(msg_fts, ?2, 4.0, 2.0, 1.0, 1.0) "
                                  "FROM msg_fts WHERE msg_fts MATCH ?1");
  auto ordinary = Stmt::prepare(conn, util::fmt("SELECT 1 FROM messages m WHERE m.rowid = ?1 AND {}", kOrdinary));
  auto row_of = Stmt::prepare(conn, util::fmt("SELECT {} FROM messages m WHERE m.rowid = ?1", kHitColumns));
  // One per thread, its buffers kept for the next search.
  thread_local RankCut cut;
  restart(cut);
  const std::string match = ranked_query(conn, terms, cut.group);
  if (!scan.ok() || !ordinary.ok() || !row_of.ok() || !scan->bind(1, match).ok()) return std::nullopt;
  struct Trim {
    RankCut& cut;
    ~Trim() { trim(cut); }
  } trimmed{cut};
  // Gathering each phrase's rows by its own walk costs less than ranking
  // rows as the query gives them, for one phrase as for several.
  cut.deferred = true;
  if (sqlite3_bind_pointer(scan->raw(), 2, &cut, kRankCutType, nullptr) != SQLITE_OK) return std::nullopt;

  std::vector<Ranked> kept;  // the worst kept on top of the heap
  auto is_ordinary = [&](int64_t rowid) -> std::optional<bool> {
    if (!ordinary->reset().ok() || !ordinary->bind(1, rowid).ok()) return std::nullopt;
    auto r = ordinary->step();
    if (!r.ok()) return std::nullopt;
    return *r;
  };
  // Takes a ranked row in; false when a lookup failed.
  auto offer = [&](const Ranked& r) -> bool {
    const bool full = static_cast<int64_t>(kept.size()) == limit;
    if (full && !(r < kept.front())) return true;
    auto o = is_ordinary(r.second);
    if (!o) return false;
    if (!*o) return true;
    kept.push_back(r);
    std::push_heap(kept.begin(), kept.end());
    if (static_cast<int64_t>(kept.size()) > limit) {
      std::pop_heap(kept.begin(), kept.end());
      kept.pop_back();
    }
    if (static_cast<int64_t>(kept.size()) == limit) {
      cut.full = true;
      cut.worst = kept.front().first;
    }
    return true;
  };
  for (;;) {
    auto row = scan->step();
    if (!row.ok()) return std::nullopt;
    if (!*row) break;
    sqlite3_stmt* s = scan->raw();
    if (cut.gathered) break;
    if (sqlite3_column_type(s, 1) == SQLITE_NULL) continue;
    if (!offer({sqlite3_column_double(s, 1), sqlite3_column_int64(s, 0)})) return std::nullopt;
  }
  if (cut.deferred) {
    // The rows as the walk would have ranked them had the phrases' hits
    // been known before it; the stored length read only when the bound
    // leaves the row a chance.
    finish_deferred(cut);
    auto size = Stmt::prepare(conn, "SELECT sz FROM msg_fts_docsize WHERE id = ?1");
    if (!size.ok()) return std::nullopt;
    const size_t columns = cut.weight.size();
    for (size_t i = next_seen(cut, 0, cut.worst); i < cut.seen_rowid.size(); i = next_seen(cut, i + 1, cut.worst)) {
      if (!size->reset().ok() || !size->bind(1, cut.seen_rowid[i]).ok()) return std::nullopt;
      auto row = size->step();
      if (!row.ok() || !*row) return std::nullopt;
      sqlite3_stmt* s = size->raw();
      auto length = stored_length(static_cast<const unsigned char*>(sqlite3_column_blob(s, 0)),
                                  sqlite3_column_bytes(s, 0), columns);
      if (!length) return std::nullopt;
      if (!offer({seen_rank(cut, i, *length), cut.seen_rowid[i]})) return std::nullopt;
    }
  }
  std::sort_heap(kept.begin(), kept.end());
  std::vector<Hit> out;
  for (const auto& [rank, rowid] : kept) {
    if (!row_of->reset().ok() || !row_of->bind(1, rowid).ok()) return std::nullopt;
    auto row = row_of->step();
    if (!row.ok()) return std::nullopt;
    if (!*row) continue;
    auto h = Db::hit_row(row_of->raw());
    if (h.ok()) out.push_back(std::move(h).value());
  }
  return out;
}

}  // namespace

Result<std::vector<Hit>> Db::search_text(const std::vector<std::string>& words, int64_t limit) {
  std::vector<std::string> terms;
  std::string match;
  for (const auto& w : words) {
    auto t = search_term(w);
    if (!t) continue;
    if (!match.empty()) match += " OR ";
    match += *t;
    terms.push_back(*t);
  }
  if (match.empty()) return std::vector<Hit>();

  std::lock_guard lock(mu_);
  if (limit > 0 && limit <= kMaxCutLimit) {
    // One read transaction for the walk and the lookups after it: the same
    // snapshot for all, and no transaction begun for each lookup.
    const bool own = sqlite3_get_autocommit(conn_) && exec_batch(conn_, "BEGIN").ok();
    auto hits = best_hits(conn_, terms, limit);
    if (own) (void)exec_batch(conn_, "COMMIT");
    if (hits) return std::move(*hits);
  }
  // Ranked by the index itself ("ORDER BY rank" with the weights given as
  // its rank function), so the rows are read best first and only until the
  // limit is filled; ranking in SQL would read every hit's row.
  return hits_query(conn_,
                    util::fmt("SELECT {} FROM msg_fts CROSS JOIN messages m ON m.rowid = "
                              "msg_fts.rowid WHERE msg_fts MATCH ?1 AND msg_fts.rank MATCH "
                              "'bm25(4.0, 2.0, 1.0, 1.0)' AND {} ORDER BY msg_fts.rank LIMIT ?2",
                              kHitColumns, kOrdinary),
                    match, limit);
}

std::vector<Hit> Db::hits_by_ids(const std::vector<std::string>& ids) {
  std::lock_guard lock(mu_);
  auto st = Stmt::prepare(
      conn_, util::fmt("SELECT {} FROM messages m WHERE m.id = ?1 AND {}", kHitColumns, kOrdinary));
  if (!st.ok()) return {};
  std::vector<Hit> out;
  for (const auto& id : ids) {
    if (!st->reset().ok() || !st->bind(1, id).ok()) continue;
    auto row = st->step();
    if (!row.ok() || !*row) continue;
    auto h = hit_row(st->raw());
    if (h.ok()) out.push_back(std::move(h).value());
  }
  return out;
}

Result<std::vector<Hit>> Db::project_hits(int64_t project_id, int64_t limit) {
  std::lock_guard lock(mu_);
  return hits_query(conn_,
                    util::fmt("SELECT {} FROM messages m WHERE m.thread_id IN (SELECT thread_id "
                              "FROM thread_project WHERE project_id = ?1) AND {} ORDER BY "
                              "m.internal_date DESC LIMIT ?2",
                              kHitColumns, kOrdinary),
                    project_id, limit);
}

Result<std::vector<AddressRow>> Db::address_rows(int64_t limit) {
  std::lock_guard lock(mu_);
  return newest_address_rows(conn_, limit);
}

Status Db::visit_address_rows(int64_t limit, const std::function<void(const AddressRowView&)>& fn) {
  std::lock_guard lock(mu_);
  return visit_newest_address_rows(conn_, limit, fn);
}

Result<std::vector<std::string>> Db::active_threads(int64_t since, int64_t limit) {
  std::lock_guard lock(mu_);
  TB_ASSIGN(Stmt st, Stmt::prepare(conn_, util::fmt("SELECT m.thread_id FROM messages m WHERE "
                                                    "m.internal_date >= ?1 AND {} AND (m.category "
                                                    "IS NULL OR m.category != 'newsletter') GROUP "
                                                    "BY m.thread_id ORDER BY MAX(m.internal_date) "
                                                    "DESC LIMIT ?2",
                                                    kOrdinary)));
  TB_TRY(st.bind(1, since));
  TB_TRY(st.bind(2, limit));
  std::vector<std::string> out;
  for (;;) {
    TB_ASSIGN(bool row, st.step());
    if (!row) break;
    auto t = col_text(st.raw(), 0);
    if (t.ok()) out.push_back(std::move(t).value());
  }
  return out;
}

int64_t Db::newsletter_count(int64_t since) {
  std::lock_guard lock(mu_);
  auto st = Stmt::prepare(conn_,
                          "SELECT COUNT(DISTINCT thread_id) FROM messages WHERE internal_date >= ?1 "
                          "AND category = 'newsletter' AND "
                          "instr(',' || labels || ',', ',TRASH,') = 0");
  if (!st.ok() || !st->bind(1, since).ok()) return 0;
  auto row = st->step();
  if (!row.ok() || !*row) return 0;
  return col_i64(st->raw(), 0).value_or(0);
}

namespace {

std::string lower_trimmed(const std::string& s) {
  std::string out;
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(s);
  u.trim();
  u.toLower(icu::Locale::getRoot());
  u.toUTF8String(out);
  return out;
}

// "%", "_" and the escape character itself match only themselves.
std::string like_escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '%' || c == '_' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// The addresses of an address header, compared as the store compares them:
// ASCII letters folded, everything else as written.
std::vector<std::string> recipient_addresses(std::string_view header) {
  std::vector<std::string> out;
  bool quoted = false;
  int angle = 0;
  size_t start = 0;
  auto take = [&](std::string_view entry) {
    size_t lt = entry.rfind('<');
    if (lt != std::string_view::npos) {
      entry = entry.substr(lt + 1);
      entry = entry.substr(0, entry.find('>'));
    }
    while (!entry.empty() && std::isspace(static_cast<unsigned char>(entry.front()))) entry.remove_prefix(1);
    while (!entry.empty() && std::isspace(static_cast<unsigned char>(entry.back()))) entry.remove_suffix(1);
    std::string a(entry);
    for (char& c : a)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (!a.empty()) out.push_back(std::move(a));
  };
  for (size_t i = 0; i <= header.size(); ++i) {
    char c = i < header.size() ? header[i] : ',';
    if (c == '"') quoted = !quoted;
    else if (!quoted && c == '<') ++angle;
    else if (!quoted && c == '>' && angle > 0) --angle;
    else if (!quoted && angle == 0 && (c == ',' || c == ';')) {
      take(header.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

}  // namespace

bool Db::have_written_to(const std::string& address) {
  std::string a = lower_trimmed(address);
  if (a.empty() || a.find('@') == std::string::npos) return false;
  std::string pattern = "%" + like_escape(a) + "%";
  std::lock_guard lock(mu_);
  // The pattern only narrows the rows down; the address must equal one of
  // the recipients as a whole, not be part of a longer one.
  auto st = Stmt::prepare(conn_,
                          "SELECT to_addr, cc FROM messages WHERE instr(',' || labels || ',', ',SENT,') > 0 "
                          "AND (lower(to_addr) LIKE ?1 ESCAPE '\\' OR lower(cc) LIKE ?1 ESCAPE '\\')");
  if (!st.ok() || !st->bind(1, pattern).ok()) return false;
  while (true) {
    auto row = st->step();
    if (!row.ok() || !*row) return false;
    for (int col = 0; col < 2; ++col)
      for (const auto& r : recipient_addresses(col_text(st->raw(), col).value_or("")))
        if (r == a) return true;
  }
}

Result<std::vector<Message>> Db::messages_query(const std::string& sql, int64_t a,
                                                std::optional<int64_t> b) {
  TB_ASSIGN(Stmt st, Stmt::prepare(conn_, sql));
  TB_TRY(st.bind(1, a));
  if (b) TB_TRY(st.bind(2, *b));
  return read_messages(st);
}

Result<std::vector<Message>> Db::recent(const std::string& folder, int64_t since, int64_t limit) {
  FolderFilter f = folder_filter(folder);
  std::lock_guard lock(mu_);
  return messages_query(util::fmt("SELECT {} FROM messages WHERE {} AND internal_date >= ?1 "
                                  "ORDER BY internal_date DESC LIMIT ?2",
                                  kMessageColumns, f.condition),
                        since, limit);
}

namespace {

// The newest message of each thread that meets `cond`, newest first.
std::string thread_sample(const char* cond) {
  return util::fmt(
      "SELECT {} FROM messages m WHERE m.internal_date = (SELECT MAX(internal_date) FROM messages "
      "m2 WHERE m2.thread_id = m.thread_id) AND {} ORDER BY m.internal_date DESC LIMIT ?1",
      kMessageColumns, cond);
}

}  // namespace

Result<std::vector<Message>> Db::unassigned_threads(int64_t limit) {
  std::string cond = std::string(kOrdinary) +
                     " AND m.thread_id NOT IN (SELECT thread_id FROM thread_project)";
  std::lock_guard lock(mu_);
  return messages_query(thread_sample(cond.c_str()), limit, std::nullopt);
}

Result<std::vector<Message>> Db::recent_for_projects(int64_t limit) {
  std::lock_guard lock(mu_);
  return messages_query(thread_sample("(instr(',' || m.labels || ',', ',INBOX,') > 0 OR "
                                      "instr(',' || m.labels || ',', ',SENT,') > 0)"),
                        limit, std::nullopt);
}

Result<std::vector<Message>> Db::uncategorized_inbox(int64_t limit) {
  std::lock_guard lock(mu_);
  return messages_query(thread_sample("instr(',' || m.labels || ',', ',INBOX,') > 0 AND "
                                      "m.category IS NULL"),
                        limit, std::nullopt);
}

}  // namespace db
