#include "db/short_text.h"

#include <sqlite3.h>

#include "db/fts_tokens.h"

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

}  // namespace

std::optional<std::string> short_text_prefix(sqlite3* conn, const std::string& q) {
  const size_t n = characters(q, 2);
  if (n < 1 || n > 2 || q.find_first_of("%_") != std::string::npos) return std::nullopt;
  // The text and two U+0001, as the tail index ends its texts: the first
  // trigram is the text folded, then one or two of them.
  auto tokens = fts_tokens(conn, "trigram", {"case_sensitive", "0"}, FTS5_TOKENIZE_DOCUMENT, q + "\x01\x01", 1);
  if (!tokens || tokens->empty()) return std::nullopt;
  std::string first = std::move(tokens->front());
  while (!first.empty() && first.back() == '\x01') first.pop_back();
  if (first.empty()) return std::nullopt;
  return first;
}

std::string prefix_bound(const std::string& prefix) { return prefix + "\xff"; }

}  // namespace db
