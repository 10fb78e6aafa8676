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
#include <vector>

#include "util/result.h"

struct sqlite3;

namespace db {

struct RankCut {
  bool full = false;  // `worst` holds: rows that rank after it may be skipped
  double worst = 0;   // rank (bm25's value, smaller is better) of the last kept hit

  // Filled on the first row, as bm25 fills them once per query.
  bool ready = false;
  std::vector<double> idf;
  double avgdl = 0;
  std::vector<double> weight;  // of each column

  // Scratch space of one row.
  std::vector<double> freq;
  std::vector<int> reach;
};

// The pointer type under which a RankCut is bound.
inline constexpr const char* kRankCutType = "tb_rank_cut";

// Registers tb_rank_cut with the connection's full-text module.
Status register_rank_cut(sqlite3* conn);

}  // namespace db
