#pragma once
// Texts cut into tokens by one of the connection's full-text tokenizers,
// as an index made with that tokenizer and those arguments cuts them.
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct fts5_api;

namespace db {

// The connection's full-text module; null when it cannot be had.
fts5_api* fts5_of(sqlite3* conn);

// The first `most` tokens (or fewer) that `tokenizer`, made with `args`
// (name, value, ...), gives for `text` under the FTS5_TOKENIZE_* `flags`;
// nothing when the tokenizer cannot be had or fails.
std::optional<std::vector<std::string>> fts_tokens(sqlite3* conn, const char* tokenizer,
                                                   std::initializer_list<const char*> args, int flags,
                                                   std::string_view text, size_t most);

}  // namespace db
