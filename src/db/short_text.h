#pragma once
// A search text of one or two characters, looked up in the substring
// indexes as the beginning of their trigrams.
#include <optional>
#include <string>

struct sqlite3;

namespace db {

// The text when it is one or two characters (of UTF-8) and neither is a
// LIKE wildcard ("%" or "_"), folded as the trigram tokenizer of the
// connection folds the indexed texts; nothing otherwise or when the
// tokenizer cannot be had.
std::optional<std::string> short_text_prefix(sqlite3* conn, const std::string& q);

// The texts that begin with `prefix` lie from `prefix` up to this bound:
// the prefix and a byte 0xFF, which no UTF-8 text holds.
std::string prefix_bound(const std::string& prefix);

}  // namespace db
