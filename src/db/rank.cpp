#include "db/rank.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "db/db.h"

namespace db {

namespace {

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
  if (phrases != 1) cut.unscaled = false;
  if (cut.unscaled) cut.idf.push_back(1.0);
  for (int i = 0; !cut.unscaled && i < phrases; ++i) {
    // (rows - hits + 0.5) / (hits + 0.5) is at most 1 once 2 * hits >= rows.
    Hits hits{0, (rows + 1) / 2};
    if (hits.enough > 0) rc = api->xQueryPhrase(fts, i, &hits, count_row);
    if (rc != SQLITE_OK) return rc;
    cut.idf.push_back(inverse_frequency(rows, hits.n));
  }
  // The weights follow the cut, as bm25's follow the table argument.
  cut.weight.clear();
  for (int c = 0, columns = api->xColumnCount(fts); c < columns; ++c)
    cut.weight.push_back(n - 1 > c ? sqlite3_value_double(args[c + 1]) : 1.0);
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

// Adds the instances of a phrase in the row, the first already at
// (column, offset), to its weighted frequency and to each column's reach.
// The rest are read from the iterator's bytes, the row's position list as
// the index stores it: a 1 starts a column (its number follows), any other
// value v moves the offset by v - 2. This is what xPhraseNext reads, a
// call per instance saved. False for a list that breaks these rules; the
// caller then counts again through the API.
bool add_instances(const RankCut& cut, const Fts5PhraseIter& it, int column, int offset, double& freq,
                   std::vector<int>& reach) {
  const size_t columns = cut.weight.size();
  const unsigned char* a = it.a;
  const unsigned char* end = it.b;
  double f = 0;
  for (;;) {
    if (column < 0 || static_cast<size_t>(column) >= columns || offset < 0) return false;
    f += cut.weight[static_cast<size_t>(column)];
    int& r = reach[static_cast<size_t>(column)];
    if (offset + 1 > r) r = offset + 1;
    if (!a || a >= end) break;
    int v = 0;
    if (!read_varint(a, end, v)) return false;
    if (v == 1) {
      if (!read_varint(a, end, column) || !read_varint(a, end, v)) return false;
      offset = 0;
    }
    if (v < 2 || v - 2 > std::numeric_limits<int>::max() - offset) return false;
    offset += v - 2;
  }
  freq += f;
  return true;
}

// The row's weighted frequency of each phrase and the reach of each column
// into cut.freq and cut.reach, read from the position lists; *read is false
// when one of them could not be read.
int read_instances(const Fts5ExtensionApi* api, Fts5Context* fts, RankCut& cut, bool* read) {
  cut.freq.assign(cut.idf.size(), 0.0);
  cut.reach.assign(cut.weight.size(), 0);
  *read = true;
  for (size_t p = 0; p < cut.freq.size(); ++p) {
    Fts5PhraseIter it;
    int column = 0, offset = 0;
    int rc = api->xPhraseFirst(fts, static_cast<int>(p), &it, &column, &offset);
    if (rc != SQLITE_OK) return rc;
    if (column >= 0 && !add_instances(cut, it, column, offset, cut.freq[p], cut.reach)) {
      *read = false;
      return SQLITE_OK;
    }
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
double score(const RankCut& cut, const std::vector<double>& freq, double length) {
  const double k1 = 1.2;
  const double b = 0.75;
  double s = 0.0;
  for (size_t i = 0; i < freq.size(); ++i) {
    // A phrase the row lacks adds +0.0, which changes no sum: skipped.
    if (freq[i] == 0.0) continue;
    s += cut.idf[i] * ((freq[i] * (k1 + 1.0)) / (freq[i] + k1 * (1 - b + b * length / cut.avgdl)));
  }
  return s;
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
  const std::vector<double>& freq = cut->freq;
  bool read = false;
  rc = read_instances(api, fts, *cut, &read);
  if (rc == SQLITE_OK && !read) rc = api_instances(api, fts, *cut);
  if (rc == SQLITE_OK && cut->full) {
    // First without a division: a phrase adds less than idf * (k1 + 1),
    // whatever its frequency (the margin covers rounding).
    double most = 0;
    for (size_t i = 0; i < freq.size(); ++i)
      if (freq[i] != 0.0) most += cut->idf[i] * (1.2 + 1.0);
    if (-most * (1 + 1e-9) > cut->worst) {
      sqlite3_result_null(ctx);
      return;
    }
    // Rounding is monotonic, so the bound computed with the shorter length
    // is never below the score computed with the true one.
    double shortest = 0;
    for (int r : cut->reach) shortest += r;
    if (-1.0 * score(*cut, freq, shortest) > cut->worst) {
      sqlite3_result_null(ctx);
      return;
    }
  }
  int length = 0;
  if (rc == SQLITE_OK) rc = api->xColumnSize(fts, -1, &length);
  if (rc != SQLITE_OK) {
    sqlite3_result_error_code(ctx, rc);
    return;
  }
  sqlite3_result_double(ctx, -1.0 * score(*cut, freq, static_cast<double>(length)));
}

}  // namespace

double inverse_frequency(int64_t rows, int64_t hits) {
  double idf = std::log((rows - hits + 0.5) / (hits + 0.5));
  return idf <= 0.0 ? 1e-6 : idf;
}

Status register_rank_cut(sqlite3* conn) {
  fts5_api* api = nullptr;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(conn, "SELECT fts5(?1)", -1, &st, nullptr) != SQLITE_OK)
    return err(e(sqlite3_errmsg(conn)));
  sqlite3_bind_pointer(st, 1, &api, "fts5_api_ptr", nullptr);
  sqlite3_step(st);
  sqlite3_finalize(st);
  if (!api || api->iVersion < 2) return err(e("fts5 api"));
  if (api->xCreateFunction(api, "tb_rank_cut", nullptr, rank_cut, nullptr) != SQLITE_OK)
    return err(e(sqlite3_errmsg(conn)));
  return ok();
}

}  // namespace db
