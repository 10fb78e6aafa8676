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
#include <optional>
#include <vector>

#include "util/result.h"

struct sqlite3;

namespace db {

struct RankCut {
  bool full = false;  // `worst` holds: rows that rank after it may be skipped
  double worst = 0;   // rank (bm25's value, smaller is better) of the last kept hit

  int64_t rows = 0;  // of the table

  // Asked for by the caller of a query of one phrase or of several joined
  // by OR: no row is ranked while the query is read. The first row's call
  // gathers all of the query's rows, each phrase by its own walk (cheaper
  // than the walk of the query, which joins them, and counting each
  // phrase's hits on the way), with each row's weighted frequencies and the
  // reach of its instances; `gathered` then tells the caller to stop reading
  // the query. The caller ranks the rows (finish_deferred, seen_ranks_after,
  // seen_rank), reading the stored length only of rows that could be kept.
  bool deferred = false;
  bool gathered = false;
  std::vector<int64_t> seen_rowid;  // in rowid order, as the query gives them
  std::vector<int> seen_shortest;   // the least length the row's instances allow
  std::vector<double> seen_freq;    // each phrase's, row by row
  std::vector<int64_t> hits;        // rows holding each phrase
  // Of a deferred query: which of the ranked phrases each of the query's
  // phrases belongs to, in order (a ranked phrase may be several of the
  // query's, a prefix as the terms it stands for: a row's instances of them
  // add up, and it holds the ranked phrase when it holds any of them).
  // Empty: each is ranked as it is.
  std::vector<int> group;

  // Filled on the first row, as bm25 fills them once per query.
  bool ready = false;
  std::vector<double> idf;
  double avgdl = 0;
  std::vector<double> weight;  // of each column
  bool whole_weights = false;  // every weight a small whole number
  std::vector<int64_t> whole_weight;  // the weights as whole numbers, when they are

  // Scratch space of one row.
  std::vector<double> freq;
  std::vector<int> reach;
  std::vector<int> counts;  // of one phrase's instances, per column

  // Scratch space of the gathering.
  struct PhraseRows {
    std::vector<int64_t> rowid;
    std::vector<double> freq;
    std::vector<int> shortest;  // the least length the phrase's instances allow
  };
  std::vector<PhraseRows> phrase_rows;
  std::vector<size_t> merge_at;
};

// bm25's inverse document frequency of a phrase held by `hits` of `rows` rows.
double inverse_frequency(int64_t rows, int64_t hits);

// Readies `cut` for a new query as a fresh RankCut would be, keeping the
// memory of its row buffers: fresh pages cost more than the walk itself
// on some machines, so a search reuses the memory of the one before.
void restart(RankCut& cut);

// Gives back the memory of row buffers grown past what is kept for the
// next query.
void trim(RankCut& cut);

// After a deferred walk: each phrase's inverse document frequency from the
// hits counted.
void finish_deferred(RankCut& cut);

// Whether the seen row `row` of a deferred walk ranks after `worst`
// whatever its stored length.
bool seen_ranks_after(const RankCut& cut, size_t row, double worst);

// The first seen row from `from` on that may rank before `worst` (every
// row while the cut is not full); the count of seen rows when none may.
size_t next_seen(const RankCut& cut, size_t from, double worst);

// The rank bm25 gives the seen row `row` for its stored length, bit for bit.
double seen_rank(const RankCut& cut, size_t row, int length);

// A row's length in tokens as the index's size table holds it (one varint
// per column, nothing after them), as the index sums it for bm25; nothing
// for a record that breaks that form.
std::optional<int> stored_length(const unsigned char* blob, int bytes, size_t columns);

// The pointer type under which a RankCut is bound.
inline constexpr const char* kRankCutType = "tb_rank_cut";

// Registers tb_rank_cut with the connection's full-text module.
Status register_rank_cut(sqlite3* conn);

}  // namespace db
