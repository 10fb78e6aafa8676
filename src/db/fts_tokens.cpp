/*
 * Runs one of the connection's FTS5 tokenizers directly over a text, with no table or index
 * involved. A small SELECT yields the module's API pointer, through which the tokenizer is found
 * and created, and a callback then collects its tokens up to a limit. The tokenizer lives for a
 * single call.
 */
#include "db/fts_tokens.h"

#include <sqlite3.h>

namespace db {

namespace {

struct Taken {
  std::vector<std::string> tokens;
  size_t most = 0;
};

// The check comes before the append: with `most` 2 the third call stores nothing and ends the run,
// and with 0 the first does.
int take_token(void* out, int, const char* token, int bytes, int, int) {
  auto* taken = static_cast<Taken*>(out);
  if (taken->tokens.size() >= taken->most) return SQLITE_DONE;
  taken->tokens.emplace_back(token, static_cast<size_t>(bytes));
  return SQLITE_OK;
}

}  // namespace

fts5_api* fts5_of(sqlite3* conn) {
  fts5_api* api = nullptr;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(conn, "SELECT fts5(?1)", -1, &st, nullptr) != SQLITE_OK) return nullptr;
  sqlite3_bind_pointer(st, 1, &api, "fts5_api_ptr", nullptr);
  sqlite3_step(st);
  sqlite3_finalize(st);
  return api;
}

std::optional<std::vector<std::string>> fts_tokens(sqlite3* conn, const char* tokenizer,
                                                   std::initializer_list<const char*> args, int flags,
                                                   std::string_view text, size_t most) {
  fts5_api* api = fts5_of(conn);
  if (!api) return std::nullopt;
  void* context = nullptr;
  fts5_tokenizer made_by{};
  if (api->xFindTokenizer(api, tokenizer, &context, &made_by) != SQLITE_OK) return std::nullopt;
  std::vector<const char*> argv(args);
  Fts5Tokenizer* made = nullptr;
  if (made_by.xCreate(context, argv.data(), static_cast<int>(argv.size()), &made) != SQLITE_OK) return std::nullopt;
  Taken taken{{}, most};
  const int rc = made_by.xTokenize(made, &taken, flags, text.data(), static_cast<int>(text.size()), take_token);
  // Deleted before `rc` is looked at, so a failed run frees the tokenizer too.
  made_by.xDelete(made);
  // SQLITE_DONE: stopped once `most` were taken.
  if (rc != SQLITE_OK && rc != SQLITE_DONE) return std::nullopt;
  return std::move(taken.tokens);
}

}  // namespace db
