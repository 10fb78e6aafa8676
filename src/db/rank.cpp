#include "db/rank.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "db/db.h"
#include "db/fts_tokens.h"

namespace db {

namespace {

// Whole weights up to this size times any count of instances a row can
// hold stay far below 2^53, where doubles stop holding every whole number.
constexpr double kWholeWeight = 1 << 20;

struct Hits {
  sqlite3_int64 n = 0;
  sqlite3_int64 enough = 0;
};

// Counting stops once half the rows hold the phrase: from there on its
// inverse document frequency is the same floor, however many more do.
int count_row(const Fts5ExtensionApi*, Fts5Context*, void* p) {
  auto* hits = static_cast<Hits*>(p);
  return ++hits->n >= hits->enough ? SQLITE_DONE : SQLITE_OK;
}

// The table's average row length, each phrase's inverse document frequency
// and each column's weight, computed as bm25 computes them.
int prepare(const Fts5ExtensionApi* api, Fts5Context* fts, RankCut& cut, int n, sqlite3_value** args) {
  sqlite3_int64 rows = 0, tokens = 0;
  int rc = api->xRowCount(fts, &rows);
  if (rc == SQLITE_OK) rc = api->xColumnTotalSize(fts, -1, &tokens);
  if (rc != SQLITE_OK) return rc;
  cut.avgdl = static_cast<double>(tokens) / static_cast<double>(rows);
  cut.rows = rows;
  const int phrases = api->xPhraseCount(fts);
  cut.idf.clear();
  if (phrases < 1) cut.deferred = false;
  int ranked = phrases;
  if (!cut.group.empty()) {
    // Only a deferred walk joins phrases, in the order they are ranked.
    if (!cut.deferred || cut.group.size() != static_cast<size_t>(phrases)) return SQLITE_MISUSE;
    // Each ranked phrase's own in a run, the runs in order.
    for (size_t p = 0; p < cut.group.size(); ++p) {
      const int before = p == 0 ? -1 : cut.group[p - 1];
      if (cut.group[p] != before && cut.group[p] != before + 1) return SQLITE_MISUSE;
    }
    ranked = cut.group.back() + 1;
  }
  if (cut.deferred) {
    // Counted as the rows are gathered; their inverse frequencies follow.
    cut.idf.assign(static_cast<size_t>(ranked), 0.0);
    cut.hits.assign(static_cast<size_t>(ranked), 0);
  }
  for (int i = 0; !cut.deferred && i < phrases; ++i) {
    // (rows - hits + 0.5) / (hits + 0.5) is at most 1 once 2 * hits >= rows.
    Hits hits{0, (rows + 1) / 2};
    if (hits.enough > 0) rc = api->xQueryPhrase(fts, i, &hits, count_row);
    if (rc != SQLITE_OK) return rc;
    cut.idf.push_back(inverse_frequency(rows, hits.n));
  }
  // The weights follow the cut, as bm25's follow the table argument.
  cut.weight.clear();
  cut.whole_weight.clear();
  cut.whole_weights = true;
  for (int c = 0, columns = api->xColumnCount(fts); c < columns; ++c) {
    const double w = n - 1 > c ? sqlite3_value_double(args[c + 1]) : 1.0;
    cut.weight.push_back(w);
    const bool whole = std::fabs(w) <= kWholeWeight && w == std::trunc(w);
    if (whole) cut.whole_weight.push_back(static_cast<int64_t>(w));
    cut.whole_weights = cut.whole_weights && whole;
  }
  // Joined phrases' frequencies are added up: the same bits as bm25's own
  // sum only while every sum is a whole number.
  if (!cut.group.empty() && !cut.whole_weights) return SQLITE_MISUSE;
  cut.ready = true;
  return SQLITE_OK;
}

// One varint of the index's position lists (SQLite's own varint, most
// significant group first), of at most five bytes: a longer one is no
// offset or column of a row.
bool read_varint(const unsigned char*& a, const unsigned char* end, int& v) {
  unsigned value = 0;
  for (int i = 0; i < 5 && a < end; ++i) {
    const unsigned c = *a++;
    value = (value << 7) | (c & 0x7f);
    if (c < 0x80) {
      if (value > 0x7fffffff) return false;
      v = static_cast<int>(value);
      return true;
    }
  }
  return false;
}

// Counts the instances of a phrase in the row, the first already at
// (column, offset), into `counts` (per column) and moves each column's
// reach. The rest are read from the iterator's bytes, the row's position
// list as the index stores it: a 1 starts a column (its number follows),
// any other value v moves the offset by v - 2; most are one byte. This is
// what xPhraseNext reads, a call per instance saved. False for a list that
// breaks these rules; the caller then counts again through the API.
bool count_instances(const Fts5PhraseIter& it, int column, int offset, int* counts, int* reach, size_t columns) {
  const unsigned char* a = it.a;
  const unsigned char* end = a ? it.b : nullptr;
  int64_t off = offset;
  for (;;) {
    if (column < 0 || static_cast<size_t>(column) >= columns || off < 0) return false;
    int64_t n = 1;
    while (a < end) {
      // Eight one-byte steps at a time (no byte 0 or 1, none with the high
      // bit): a common word's list is mostly such runs.
      if (end - a >= 8) {
        uint64_t x;
        std::memcpy(&x, a, 8);
        constexpr uint64_t kHigh = 0x8080808080808080ull;
        if (((x & kHigh) | ((x - 0x0202020202020202ull) & ~x & kHigh)) == 0) {
          const uint64_t pairs = (x & 0x00ff00ff00ff00ffull) + ((x >> 8) & 0x00ff00ff00ff00ffull);
          off += static_cast<int64_t>((pairs * 0x0001000100010001ull) >> 48) - 16;
          n += 8;
          a += 8;
          continue;
        }
      }
      const unsigned c = *a;
      if (c >= 2 && c < 0x80) {
        off += c - 2;
        ++n;
        ++a;
        continue;
      }
      int v = 0;
      if (!read_varint(a, end, v)) return false;
      if (v == 1) break;
      if (v < 2) return false;
      off += v - 2;
      ++n;
    }
    if (off >= std::numeric_limits<int>::max() || n > std::numeric_limits<int>::max() - counts[column]) return false;
    counts[column] += static_cast<int>(n);
    int& r = reach[column];
    if (off + 1 > r) r = static_cast<int>(off + 1);
    if (a >= end) return true;
    int v = 0;
    if (!read_varint(a, end, column) || !read_varint(a, end, v) || v < 2) return false;
    off = v - 2;
  }
}

// Left scalar, as is the rest of a hit's handling of its few columns: the
// counts were just stored one by one, and a vector load of them waits for
// those stores to drain, longer than the few scalar additions take.
#define TB_SCALAR __attribute__((optimize("no-tree-vectorize")))

// A phrase's weighted frequency from its instances per column, with whole
// weights: summed as whole numbers, which the double then holds exactly,
// as it holds each partial sum bm25 makes.
TB_SCALAR double weighted_count(const RankCut& cut, const int* counts) {
  int64_t f = 0;
  for (size_t c = 0; c < cut.whole_weight.size(); ++c) f += counts[c] * cut.whole_weight[c];
  return static_cast<double>(f);
}

// The row's weighted frequency of each phrase and the reach of each column
// into cut.freq and cut.reach, read from the position lists; *read is false
// when one of them could not be read. bm25 adds a column's weight for each
// instance; with whole weights every partial sum is a whole number a double
// holds exactly, so counting per column and multiplying gives the same bits.
int read_instances(const Fts5ExtensionApi* api, Fts5Context* fts, RankCut& cut, bool* read) {
  const size_t columns = cut.weight.size();
  cut.freq.assign(cut.idf.size(), 0.0);
  cut.reach.assign(columns, 0);
  *read = cut.whole_weights;
  for (size_t p = 0; *read && p < cut.freq.size(); ++p) {
    Fts5PhraseIter it;
    int column = 0, offset = 0;
    int rc = api->xPhraseFirst(fts, static_cast<int>(p), &it, &column, &offset);
    if (rc != SQLITE_OK) return rc;
    if (column < 0) continue;
    cut.counts.assign(columns, 0);
    if (!count_instances(it, column, offset, cut.counts.data(), cut.reach.data(), columns)) {
      *read = false;
      break;
    }
    cut.freq[p] = weighted_count(cut, cut.counts.data());
  }
  return SQLITE_OK;
}

// The same through the API, one call per instance.
int api_instances(const Fts5ExtensionApi* api, Fts5Context* fts, RankCut& cut) {
  const size_t columns = cut.weight.size();
  cut.freq.assign(cut.idf.size(), 0.0);
  cut.reach.assign(columns, 0);
  for (size_t p = 0; p < cut.freq.size(); ++p) {
    Fts5PhraseIter it;
    int column = 0, offset = 0;
    int rc = api->xPhraseFirst(fts, static_cast<int>(p), &it, &column, &offset);
    if (rc != SQLITE_OK) return rc;
    for (; column >= 0; api->xPhraseNext(fts, &it, &column, &offset)) {
      if (static_cast<size_t>(column) >= columns) continue;
      cut.freq[p] += cut.weight[static_cast<size_t>(column)];
      int& r = cut.reach[static_cast<size_t>(column)];
      if (offset + 1 > r) r = offset + 1;
    }
  }
  return SQLITE_OK;
}

// bm25's score (before its sign is turned) for a row of length `length`.
double score(const RankCut& cut, const double* freq, double length) {
  const double k1 = 1.2;
  const double b = 0.75;
  double s = 0.0;
  for (size_t i = 0; i < cut.idf.size(); ++i) {
    // A phrase the row lacks adds +0.0, which changes no sum: skipped.
    if (freq[i] == 0.0) continue;
    s += cut.idf[i] * ((freq[i] * (k1 + 1.0)) / (freq[i] + k1 * (1 - b + b * length / cut.avgdl)));
  }
  return s;
}

// Whether a row ranks after `worst` whatever its length, given that it is
// at least `shortest` tokens long.
bool ranks_after(const RankCut& cut, const double* freq, double shortest, double worst) {
  // First without a division: a phrase adds less than idf * (k1 + 1),
  // whatever its frequency (the margin covers rounding).
  double most = 0;
  for (size_t i = 0; i < cut.idf.size(); ++i)
    if (freq[i] != 0.0) most += cut.idf[i] * (1.2 + 1.0);
  if (-most * (1 + 1e-9) > worst) return true;
  // Rounding is monotonic, so the bound computed with the shorter length
  // is never below the score computed with the true one.
  return -1.0 * score(cut, freq, shortest) > worst;
}

// One phrase's rows, gathered by its own walk.
struct Gathering {
  RankCut* cut;
  RankCut::PhraseRows* rows;
};

// Takes a row of a phrase's own walk: its weighted frequency and the least
// length the reach of its instances allows.
TB_SCALAR int gather_row(const Fts5ExtensionApi* api, Fts5Context* fts, void* p) {
  auto* g = static_cast<Gathering*>(p);
  RankCut& cut = *g->cut;
  RankCut::PhraseRows& rows = *g->rows;
  const size_t columns = cut.weight.size();
  Fts5PhraseIter it;
  int column = 0, offset = 0;
  int rc = api->xPhraseFirst(fts, 0, &it, &column, &offset);
  if (rc != SQLITE_OK) return rc;
  // This runs once per hit: the counts of a table of few columns are kept
  // on the stack, cleared by a loop the compiler unrolls.
  constexpr size_t kFewColumns = 8;
  int few_counts[kFewColumns], few_reach[kFewColumns];
  const bool few = columns <= kFewColumns;
  if (!few) {
    cut.counts.assign(columns, 0);
    cut.reach.assign(columns, 0);
  }
  int* counts = few ? few_counts : cut.counts.data();
  int* reach = few ? few_reach : cut.reach.data();
  for (size_t c = 0; few && c < kFewColumns; ++c) counts[c] = reach[c] = 0;
  double f = 0;
  if (column >= 0 && cut.whole_weights && count_instances(it, column, offset, counts, reach, columns)) {
    f = weighted_count(cut, counts);
  } else {
    for (size_t c = 0; c < columns; ++c) reach[c] = 0;
    for (; column >= 0; api->xPhraseNext(fts, &it, &column, &offset)) {
      if (static_cast<size_t>(column) >= columns) continue;
      f += cut.weight[static_cast<size_t>(column)];
      int& r = reach[column];
      if (offset + 1 > r) r = offset + 1;
    }
  }
  int64_t shortest = 0;
  for (size_t c = 0; c < columns; ++c) shortest += reach[c];
  if (shortest > std::numeric_limits<int>::max()) return SQLITE_CORRUPT;
  rows.rowid.push_back(api->xRowid(fts));
  rows.freq.push_back(f);
  rows.shortest.push_back(static_cast<int>(shortest));
  return SQLITE_OK;
}

// The rows of two phrases, each ranked as it is, joined in rowid order: the
// common query of two words, walked in one pass.
void join_two(RankCut& cut) {
  const RankCut::PhraseRows& a = cut.phrase_rows[0];
  const RankCut::PhraseRows& b = cut.phrase_rows[1];
  const size_t na = a.rowid.size(), nb = b.rowid.size();
  cut.seen_rowid.resize(na + nb);
  cut.seen_shortest.resize(na + nb);
  cut.seen_freq.resize(2 * (na + nb));
  int64_t* rowid = cut.seen_rowid.data();
  int* shortest = cut.seen_shortest.data();
  double* freq = cut.seen_freq.data();
  size_t i = 0, j = 0, k = 0;
  for (; i < na || j < nb; ++k) {
    const bool from_a = i < na && (j == nb || a.rowid[i] <= b.rowid[j]);
    const bool from_b = j < nb && (i == na || b.rowid[j] <= a.rowid[i]);
    rowid[k] = from_a ? a.rowid[i] : b.rowid[j];
    freq[2 * k] = from_a ? a.freq[i] : 0.0;
    freq[2 * k + 1] = from_b ? b.freq[j] : 0.0;
    shortest[k] = std::max(from_a ? a.shortest[i] : 0, from_b ? b.shortest[j] : 0);
    i += from_a;
    j += from_b;
  }
  cut.seen_rowid.resize(k);
  cut.seen_shortest.resize(k);
  cut.seen_freq.resize(2 * k);
}

// Gathers the rows of a deferred query, each phrase by its own walk (the
// query joins its phrases in an OR, so its rows are theirs), and joins them
// in rowid order as the query gives them: each row's weighted frequency of
// each phrase, the least length its instances allow, and each phrase's hits.
// A row held by several phrases is at least as long as the longest reach
// of any one of them: a bound below the row's length, as the bound needs.
int gather(const Fts5ExtensionApi* api, Fts5Context* fts, RankCut& cut) {
  const size_t ranked = cut.idf.size();
  const size_t phrases = cut.group.empty() ? ranked : cut.group.size();
  if (cut.phrase_rows.size() < phrases) cut.phrase_rows.resize(phrases);
  for (size_t p = 0; p < phrases; ++p) {
    RankCut::PhraseRows& rows = cut.phrase_rows[p];
    rows.rowid.clear();
    rows.freq.clear();
    rows.shortest.clear();
    Gathering g{&cut, &rows};
    int rc = api->xQueryPhrase(fts, static_cast<int>(p), &g, gather_row);
    if (rc != SQLITE_OK) return rc;
  }
  if (cut.group.empty())
    for (size_t p = 0; p < phrases; ++p) cut.hits[p] = static_cast<int64_t>(cut.phrase_rows[p].rowid.size());
  if (phrases == 1 && ranked == 1) {
    // The phrase's rows are the query's: taken as they are.
    RankCut::PhraseRows& rows = cut.phrase_rows[0];
    cut.seen_rowid.swap(rows.rowid);
    cut.seen_freq.swap(rows.freq);
    cut.seen_shortest.swap(rows.shortest);
    cut.gathered = true;
    return SQLITE_OK;
  }
  if (phrases == 2 && cut.group.empty()) {
    join_two(cut);
    cut.gathered = true;
    return SQLITE_OK;
  }
  size_t most = 0;
  for (size_t p = 0; p < phrases; ++p) most += cut.phrase_rows[p].rowid.size();
  cut.seen_rowid.reserve(most);
  cut.seen_shortest.reserve(most);
  cut.seen_freq.reserve(most * ranked);
  std::vector<size_t>& at = cut.merge_at;
  at.assign(phrases, 0);
  for (;;) {
    bool any = false;
    int64_t rowid = 0;
    for (size_t p = 0; p < phrases; ++p) {
      const auto& ids = cut.phrase_rows[p].rowid;
      if (at[p] < ids.size() && (!any || ids[at[p]] < rowid)) {
        rowid = ids[at[p]];
        any = true;
      }
    }
    if (!any) break;
    const size_t base = cut.seen_freq.size();
    cut.seen_freq.resize(base + ranked, 0.0);
    int shortest = 0;
    int last_held = -1;  // the runs are in order: a ranked phrase is counted once
    for (size_t p = 0; p < phrases; ++p) {
      const RankCut::PhraseRows& rows = cut.phrase_rows[p];
      if (at[p] < rows.rowid.size() && rows.rowid[at[p]] == rowid) {
        const size_t g = cut.group.empty() ? p : static_cast<size_t>(cut.group[p]);
        if (!cut.group.empty() && static_cast<int>(g) != last_held) {
          ++cut.hits[g];
          last_held = static_cast<int>(g);
        }
        // Whole numbers: added exactly, in any order.
        cut.seen_freq[base + g] += rows.freq[at[p]];
        shortest = std::max(shortest, rows.shortest[at[p]]);
        ++at[p];
      }
    }
    cut.seen_rowid.push_back(rowid);
    cut.seen_shortest.push_back(shortest);
  }
  cut.gathered = true;
  return SQLITE_OK;
}

void rank_cut(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* ctx, int n,
              sqlite3_value** args) {
  auto* cut = n > 0 ? static_cast<RankCut*>(sqlite3_value_pointer(args[0], kRankCutType)) : nullptr;
  if (!cut) {
    sqlite3_result_error(ctx, "tb_rank_cut: no cut bound", -1);
    return;
  }
  int rc = cut->ready ? SQLITE_OK : prepare(api, fts, *cut, n, args);
  if (rc != SQLITE_OK) {
    sqlite3_result_error_code(ctx, rc);
    return;
  }
  if (cut->deferred) {
    rc = cut->gathered ? SQLITE_OK : gather(api, fts, *cut);
    if (rc != SQLITE_OK) sqlite3_result_error_code(ctx, rc);
    else sqlite3_result_null(ctx);
    return;
  }
  bool read = false;
  rc = read_instances(api, fts, *cut, &read);
  if (rc == SQLITE_OK && !read) rc = api_instances(api, fts, *cut);
  if (rc != SQLITE_OK) {
    sqlite3_result_error_code(ctx, rc);
    return;
  }
  if (cut->full) {
    double shortest = 0;
    for (int r : cut->reach) shortest += r;
    if (ranks_after(*cut, cut->freq.data(), shortest, cut->worst)) {
      sqlite3_result_null(ctx);
      return;
    }
  }
  int length = 0;
  rc = api->xColumnSize(fts, -1, &length);
  if (rc != SQLITE_OK) {
    sqlite3_result_error_code(ctx, rc);
    return;
  }
  sqlite3_result_double(ctx, -1.0 * score(*cut, cut->freq.data(), static_cast<double>(length)));
}

}  // namespace

double inverse_frequency(int64_t rows, int64_t hits) {
  double idf = std::log((rows - hits + 0.5) / (hits + 0.5));
  return idf <= 0.0 ? 1e-6 : idf;
}

void restart(RankCut& cut) {
  cut.full = false;
  cut.worst = 0;
  cut.rows = 0;
  cut.deferred = false;
  cut.gathered = false;
  cut.seen_rowid.clear();
  cut.seen_shortest.clear();
  cut.seen_freq.clear();
  cut.hits.clear();
  cut.group.clear();
  cut.ready = false;
  cut.idf.clear();
  cut.avgdl = 0;
  cut.weight.clear();
  cut.whole_weight.clear();
  cut.whole_weights = false;
}

void trim(RankCut& cut) {
  // About 32 MB of rows of two phrases.
  constexpr size_t kKeptRows = 1 << 20;
  if (cut.seen_rowid.capacity() <= kKeptRows) return;
  std::vector<int64_t>().swap(cut.seen_rowid);
  std::vector<int>().swap(cut.seen_shortest);
  std::vector<double>().swap(cut.seen_freq);
  std::vector<RankCut::PhraseRows>().swap(cut.phrase_rows);
}

void finish_deferred(RankCut& cut) {
  for (size_t p = 0; p < cut.hits.size() && p < cut.idf.size(); ++p) cut.idf[p] = inverse_frequency(cut.rows, cut.hits[p]);
}

bool seen_ranks_after(const RankCut& cut, size_t row, double worst) {
  return ranks_after(cut, &cut.seen_freq[row * cut.idf.size()], cut.seen_shortest[row], worst);
}

size_t next_seen(const RankCut& cut, size_t from, double worst) {
  const size_t n = cut.seen_rowid.size();
  if (!cut.full) return from;
  for (size_t i = from; i < n; ++i)
    if (!seen_ranks_after(cut, i, worst)) return i;
  return n;
}

double seen_rank(const RankCut& cut, size_t row, int length) {
  return -1.0 * score(cut, &cut.seen_freq[row * cut.idf.size()], static_cast<double>(length));
}

std::optional<int> stored_length(const unsigned char* blob, int bytes, size_t columns) {
  if (bytes < 0 || (!blob && bytes > 0)) return std::nullopt;
  const unsigned char* a = blob;
  const unsigned char* end = blob + bytes;
  int length = 0;
  for (size_t c = 0; c < columns; ++c) {
    int n = 0;
    if (a >= end || !read_varint(a, end, n) || n > std::numeric_limits<int>::max() - length) return std::nullopt;
    length += n;
  }
  if (a != end) return std::nullopt;
  return length;
}

Status register_rank_cut(sqlite3* conn) {
  fts5_api* api = fts5_of(conn);
  if (!api || api->iVersion < 2) return err(ErrKind::local, e("fts5 api"));
  if (api->xCreateFunction(api, "tb_rank_cut", nullptr, rank_cut, nullptr) != SQLITE_OK)
    return err(ErrKind::local, e(sqlite3_errmsg(conn)));
  return ok();
}

}  // namespace db
