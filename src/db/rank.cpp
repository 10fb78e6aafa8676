#include "db/rank.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>

#include "db/db.h"

namespace db {

namespace {

int count_row(const Fts5ExtensionApi*, Fts5Context*, void* n) {
  ++*static_cast<sqlite3_int64*>(n);
  return SQLITE_OK;
}

// The table's average row length and each phrase's inverse document
// frequency, computed as bm25 computes them.
int prepare(const Fts5ExtensionApi* api, Fts5Context* fts, RankCut& cut) {
  sqlite3_int64 rows = 0, tokens = 0;
  int rc = api->xRowCount(fts, &rows);
  if (rc == SQLITE_OK) rc = api->xColumnTotalSize(fts, -1, &tokens);
  if (rc != SQLITE_OK) return rc;
  cut.avgdl = static_cast<double>(tokens) / static_cast<double>(rows);
  const int phrases = api->xPhraseCount(fts);
  cut.idf.clear();
  for (int i = 0; i < phrases; ++i) {
    sqlite3_int64 hits = 0;
    rc = api->xQueryPhrase(fts, i, &hits, count_row);
    if (rc != SQLITE_OK) return rc;
    double idf = std::log((rows - hits + 0.5) / (hits + 0.5));
    if (idf <= 0.0) idf = 1e-6;
    cut.idf.push_back(idf);
  }
  cut.ready = true;
  return SQLITE_OK;
}

// bm25's score (before its sign is turned) for a row of length `length`.
double score(const RankCut& cut, const std::vector<double>& freq, double length) {
  const double k1 = 1.2;
  const double b = 0.75;
  double s = 0.0;
  for (size_t i = 0; i < freq.size(); ++i) {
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
  int rc = cut->ready ? SQLITE_OK : prepare(api, fts, *cut);
  const int columns = api->xColumnCount(fts);
  std::vector<double>& freq = cut->freq;
  std::vector<int>& reach = cut->reach;
  freq.assign(cut->idf.size(), 0.0);
  reach.assign(static_cast<size_t>(std::max(columns, 0)), 0);
  int instances = 0;
  if (rc == SQLITE_OK) rc = api->xInstCount(fts, &instances);
  for (int i = 0; rc == SQLITE_OK && i < instances; ++i) {
    int phrase = 0, column = 0, offset = 0;
    rc = api->xInst(fts, i, &phrase, &column, &offset);
    if (rc != SQLITE_OK) break;
    // The weights follow the cut, as bm25's follow the table argument.
    freq[static_cast<size_t>(phrase)] += n - 1 > column ? sqlite3_value_double(args[column + 1]) : 1.0;
    if (column >= 0 && column < columns && offset + 1 > reach[static_cast<size_t>(column)])
      reach[static_cast<size_t>(column)] = offset + 1;
  }
  if (rc == SQLITE_OK && cut->full) {
    // Rounding is monotonic, so the bound computed with the shorter length
    // is never below the score computed with the true one.
    double shortest = 0;
    for (int r : reach) shortest += r;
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
