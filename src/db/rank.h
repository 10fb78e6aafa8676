#pragma once
// The best hits of a full-text query without ranking every hit in full.
//
// tb_rank_cut(msg_fts, cut, w0, w1, ...) gives the value bm25(msg_fts, w0,
// w1, ...) gives, bit for bit, or NULL for a row that cannot rank before
// cut->worst once cut->full is set. Its bound costs only the row's phrase
// instances: a column holds at least one token past the last instance
// found in it, so the row's length, and with it the score, is bounded
// without reading the row's stored size. The caller keeps the best hits and
// moves cut->worst as they improve.
#include <cstdint>
#include <vector>

#include "util/result.h"

struct sqlite3;

namespace db {

struct RankCut {
  bool full = false;  // `worst` holds: rows that rank after it may be skipped
  double worst = 0;   // rank (bm25's value, smaller is better) of the last kept hit

  // Asked for by the caller of a one-phrase query: the rows are ranked with
  // an inverse document frequency of 1 and the phrase's own is left to the
  // caller, who learns its hits from the rows the query gives, instead of
  // a walk over them before the first row. Cleared when the query has more
  // than one phrase.
  bool unscaled = false;
  int64_t rows = 0;  // of the table

  // Filled on the first row, as bm25 fills them once per query.
  bool ready = false;
  std::vector<double> idf;
  double avgdl = 0;
  std::vector<double> weight;  // of each column

  // Scratch space of one row.
  std::vector<double> freq;
  std::vector<int> reach;
};

// bm25's inverse document frequency of a phrase held by `hits` of `rows` rows.
double inverse_frequency(int64_t rows, int64_t hits);

// The pointer type under which a RankCut is bound.
inline constexpr const char* kRankCutType = "tb_rank_cut";

// Registers tb_rank_cut with the connection's full-text module.
Status register_rank_cut(sqlite3* conn);

}  // namespace db
