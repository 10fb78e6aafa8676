#pragma once
// A search text of one or two characters, looked up in the substring
// indexes as the beginning of their trigrams.
#include <optional>
#include <string>

struct sqlite3;
struct fts5_api;

namespace db {

// The text when it is one or two characters (of UTF-8) and neither is a
// LIKE wildcard ("%" or "_"), folded as the trigram tokenizer of the
// connection folds the indexed texts; nothing otherwise or when the
// tokenizer cannot be had.
std::optional<std::string> short_text_prefix(sqlite3* conn, const std::string& q);

// The connection's full-text module; null when it cannot be had.
fts5_api* fts5_of(sqlite3* conn);

// The texts that begin with `prefix` lie from `prefix` up to this bound:
// the prefix and a byte 0xFF, which no UTF-8 text holds.
std::string prefix_bound(const std::string& prefix);

}  // namespace db
