/*
 * Checks db::fts_tokens, which runs a named FTS5 tokenizer with its arguments over a text on an
 * in-memory database. Tokens come back in text order up to the last argument's count, and no value
 * comes back when the tokenizer cannot be made.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <optional>
#include <string>
#include <vector>

#include "db/fts_tokens.h"

namespace {

struct Conn {
  sqlite3* db = nullptr;
  Conn() { sqlite3_open(":memory:", &db); }
  ~Conn() { sqlite3_close(db); }
};

using Words = std::vector<std::string>;
using Tokens = std::optional<Words>;

// The tokenizers as the store's indexes are made: the word index folds case
// and diacritics, the substring index cuts trigrams folded in case only.
TEST(FtsTokens, CutsAsTheNamedTokenizerWithItsArguments) {
  Conn c;
  const int query = FTS5_TOKENIZE_QUERY | FTS5_TOKENIZE_PREFIX;
  EXPECT_EQ(db::fts_tokens(c.db, "unicode61", {"remove_diacritics", "2"}, query, "Ąžuolas", 2),
            Tokens(Words{"azuolas"}));
  EXPECT_EQ(db::fts_tokens(c.db, "unicode61", {"remove_diacritics", "0"}, query, "Ąžuolas", 2),
            Tokens(Words{"ąžuolas"}));
  // Three words are in the text, but the limit of 2 ends the list after "rytas".
  EXPECT_EQ(db::fts_tokens(c.db, "unicode61", {"remove_diacritics", "2"}, query, "Labas rytas, Vilniau", 2),
            Tokens(Words{"labas", "rytas"}));
  // A text of separators alone gives an empty list, not nullopt, which is kept for failure.
  EXPECT_EQ(db::fts_tokens(c.db, "unicode61", {}, query, " ,; ", 2), Tokens(Words{}));
  // Five characters give 5 - 2 = 3 trigrams, counted in characters rather than UTF-8 bytes.
  EXPECT_EQ(db::fts_tokens(c.db, "trigram", {"case_sensitive", "0"}, FTS5_TOKENIZE_DOCUMENT, "ŽąSIS", 9),
            Tokens(Words{"žąs", "ąsi", "sis"}));
  EXPECT_EQ(db::fts_tokens(c.db, "trigram", {"case_sensitive", "0"}, FTS5_TOKENIZE_DOCUMENT, "ŽąSIS", 1),
            Tokens(Words{"žąs"}));
}

TEST(FtsTokens, NothingWithoutTheTokenizerOrWithArgumentsItRefuses) {
  Conn c;
  EXPECT_EQ(db::fts_tokens(c.db, "no_such_tokenizer", {}, FTS5_TOKENIZE_DOCUMENT, "žodis", 2), std::nullopt);
  EXPECT_EQ(db::fts_tokens(c.db, "unicode61", {"remove_diacritics", "7"}, FTS5_TOKENIZE_DOCUMENT, "žodis", 2),
            std::nullopt);
}

}  // namespace
