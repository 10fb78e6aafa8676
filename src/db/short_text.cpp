#include "db/short_text.h"

#include <sqlite3.h>

namespace db {

namespace {

// Characters of UTF-8 in `q`, by their lead bytes; nothing past `most`.
size_t characters(const std::string& q, size_t most) {
  size_t n = 0;
  for (unsigned char c : q) {
    if ((c & 0xC0) != 0x80 && ++n > most) break;
  }
  return n;
}

int first_token(void* out, int, const char* token, int bytes, int, int) {
  auto* first = static_cast<std::optional<std::string>*>(out);
  if (!*first) first->emplace(token, static_cast<size_t>(bytes));
  return SQLITE_OK;
}

}  // namespace

std::optional<std::string> short_text_prefix(sqlite3* conn, const std::string& q) {
  const size_t n = characters(q, 2);
  if (n < 1 || n > 2 || q.find_first_of("%_") != std::string::npos) return std::nullopt;
  fts5_api* api = fts5_of(conn);
  if (!api) return std::nullopt;
  void* context = nullptr;
  fts5_tokenizer tokenizer{};
  if (api->xFindTokenizer(api, "trigram", &context, &tokenizer) != SQLITE_OK) return std::nullopt;
  const char* args[] = {"case_sensitive", "0"};
  Fts5Tokenizer* made = nullptr;
  if (tokenizer.xCreate(context, args, 2, &made) != SQLITE_OK) return std::nullopt;
  // The text and two U+0001, as the tail index ends its texts: the first
  // trigram is the text folded, then one or two of them.
  const std::string padded = q + "\x01\x01";
  std::optional<std::string> first;
  const int rc = tokenizer.xTokenize(made, &first, FTS5_TOKENIZE_DOCUMENT, padded.data(),
                                     static_cast<int>(padded.size()), first_token);
  tokenizer.xDelete(made);
  if (rc != SQLITE_OK || !first) return std::nullopt;
  while (!first->empty() && first->back() == '\x01') first->pop_back();
  if (first->empty()) return std::nullopt;
  return first;
}

fts5_api* fts5_of(sqlite3* conn) {
  fts5_api* api = nullptr;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(conn, "SELECT fts5(?1)", -1, &st, nullptr) != SQLITE_OK) return nullptr;
  sqlite3_bind_pointer(st, 1, &api, "fts5_api_ptr", nullptr);
  sqlite3_step(st);
  sqlite3_finalize(st);
  return api;
}

std::string prefix_bound(const std::string& prefix) { return prefix + "\xff"; }

}  // namespace db
