/*
 * Reads provider replies and command-line output into Completion values, model ids or error
 * messages. The member helpers return null for anything missing or of the wrong type, so the
 * readers can chain lookups and fall back to empty text or 0 without throwing. Replies first pass
 * through parse_reply, which limits nesting, and are then handed to the reader for their format.
 * read_cli_output combines these steps and also decides between an answer, plain text and a
 * user-facing error.
 */
#include "ai/answer.h"

#include <algorithm>
#include <array>
#include <limits>
#include <stdexcept>

#include "util/text.h"
#include "mime/charset.h"
#include "util/fmt.h"

namespace ai {
namespace {

using json = nlohmann::json;

// A non-object gives null like a missing key, so callers need no type check first. The pointer
// lives as long as `j`.
const json* member(const json& j, const char* key) {
  if (!j.is_object()) return nullptr;
  auto it = j.find(key);
  return it == j.end() ? nullptr : &*it;
}

const std::string* text_member(const json& j, const char* key) {
  const json* v = member(j, key);
  return v && v->is_string() ? v->get_ptr<const std::string*>() : nullptr;
}

std::string trimmed(std::string_view s) { return std::string(util::text::trim(s)); }

struct TooDeep : std::runtime_error {
  TooDeep() : std::runtime_error("JSON nested too deep") {}
};

// Matched as substrings of the lowercased id, so entries must be lower case: "embed" also catches
// "text-embedding-3-small".
constexpr std::array<std::string_view, 13> kNotChatModels = {
    "embed", "whisper", "tts", "dall-e", "image", "audio", "moderation",
    "transcribe", "realtime", "search", "veo", "imagen", "aqa"};

}  // namespace

Result<json> parse_reply(std::string_view body) {
  try {
    return json::parse(body, [](int depth, json::parse_event_t, json&) {
      // Throwing ends the parse at once; returning false would merely discard this value and carry
      // on.
      if (depth > kMaxReplyDepth) throw TooDeep();
      return true;
    });
  } catch (const std::exception& e) {
    return err(e.what());
  }
}

// -5, 12.5 and the text "12" all give 0.
uint64_t token_count(const json& usage, const char* key) {
  const json* v = member(usage, key);
  if (!v) return 0;
  if (v->is_number_unsigned()) return v->get<uint64_t>();
  if (v->is_number_integer()) {
    const int64_t n = v->get<int64_t>();
    return n > 0 ? static_cast<uint64_t>(n) : 0;
  }
  return 0;
}

// Tries {"error":{"message":"x"}}, then {"error":"x"}, then [{"error":{"message":"x"}}].
std::string api_error(const json& body) {
  if (const json* e = member(body, "error")) {
    if (const std::string* m = text_member(*e, "message")) return *m;
    if (e->is_string()) return e->get<std::string>();
  }
  if (body.is_array() && !body.empty())
    if (const json* e = member(body.front(), "error"))
      if (const std::string* m = text_member(*e, "message")) return *m;
  return "nežinoma klaida";
}

namespace {
// Compares against max - b because a + b itself could wrap. A sum too large stays at the maximum.
uint64_t add_sat(uint64_t a, uint64_t b) {
  return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
}

const json& usage_of(const json& body) {
  // Static, so the returned reference stays valid when the body has no usage.
  static const json kNone = json::object();
  const json* u = member(body, "usage");
  return u ? *u : kNone;
}

// Cache reads and writes are reported apart from input_tokens: 10 + 200 + 30 counts as 240.
uint64_t input_with_cache(const json& usage) {
  return add_sat(add_sat(token_count(usage, "input_tokens"), token_count(usage, "cache_read_input_tokens")),
                 token_count(usage, "cache_creation_input_tokens"));
}
}  // namespace

Completion read_messages_reply(const json& body) {
  Completion c;
  if (const json* content = member(body, "content"); content && content->is_array()) {
    std::string joined;
    // Blocks without a text member are skipped, and the rest are joined with no separator;
    // trimming happens once, on the whole.
    for (const json& block : *content)
      if (const std::string* t = text_member(block, "text")) joined += *t;
    c.text = trimmed(joined);
  }
  const json& usage = usage_of(body);
  c.input_tokens = input_with_cache(usage);
  c.output_tokens = token_count(usage, "output_tokens");
  return c;
}

Completion read_chat_reply(const json& body) {
  Completion c;
  if (const json* choices = member(body, "choices"); choices && choices->is_array() && !choices->empty())
    if (const json* message = member(choices->front(), "message"))
      if (const std::string* t = text_member(*message, "content")) c.text = trimmed(*t);
  const json& usage = usage_of(body);
  c.input_tokens = token_count(usage, "prompt_tokens");
  c.output_tokens = token_count(usage, "completion_tokens");
  return c;
}

std::vector<std::string> read_model_ids(const json& body) {
  std::vector<std::string> ids;
  const json* data = member(body, "data");
  if (!data || !data->is_array()) return ids;
  for (const json& m : *data) {
    const std::string* id = text_member(m, "id");
    if (!id) continue;
    std::string_view s = *id;
    while (s.starts_with("models/")) s.remove_prefix(7);
    // The lowercase copy serves the filter alone; the id keeps its own spelling in the list.
    const std::string lower = util::text::ascii_lower(s);
    if (std::any_of(kNotChatModels.begin(), kNotChatModels.end(),
                    [&](std::string_view w) { return lower.find(w) != std::string::npos; }))
      continue;
    ids.emplace_back(s);
  }
  // std::unique drops only neighbouring repeats, so the sort must come first.
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

std::string lossy_utf8(std::string_view bytes) { return mime::decode_text(bytes, "utf-8"); }

namespace {

// A byte-order mark some tools put first is no part of the answer.
std::string_view without_bom(std::string_view s) {
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  return s.substr(0, kBom.size()) == kBom ? s.substr(kBom.size()) : s;
}

// What a failing tool wrote can be megabytes; the message keeps its start,
// cut between letters.
constexpr size_t kMaxDetail = 1000;

// text[end] is the first byte to be dropped. While it is a UTF-8 continuation byte, the cut moves
// back: a two-byte letter at 999 and 1000 moves it to 999, leaving that letter out whole. The
// ellipsis is added on top of the limit.
std::string capped(std::string text) {
  if (text.size() <= kMaxDetail) return text;
  size_t end = kMaxDetail;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  return text + "…";
}

}  // namespace

Result<Completion> read_cli_output(bool exited_ok, std::string_view out_bytes, std::string_view err_bytes) {
  // The byte-order mark goes first, otherwise the test for '{' below would miss a JSON answer.
  const std::string out = trimmed(lossy_utf8(without_bom(out_bytes)));
  // Only a JSON object can carry the answer; anything else is plain text.
  json parsed = nullptr;
  // A failed parse becomes null, so the lookups below find nothing and need no separate check.
  if (!out.empty() && out.front() == '{') parsed = parse_reply(out).value_or(nullptr);
  const std::string* result = text_member(parsed, "result");

  // A clean exit is not enough: is_error set to true sends a JSON result to the error path.
  if (exited_ok) {
    const json* is_error = member(parsed, "is_error");
    const bool failed = is_error && is_error->is_boolean() && is_error->get<bool>();
    if (result && !failed) {
      Completion c;
      c.text = trimmed(*result);
      const json& usage = usage_of(parsed);
      c.input_tokens = input_with_cache(usage);
      c.output_tokens = token_count(usage, "output_tokens");
      if (const json* cost = member(parsed, "total_cost_usd"); cost && cost->is_number())
        c.cost_usd = cost->get<double>();
      return c;
    }
    // Plain text counts as the answer. Output that starts with '{' but gave no usable result falls
    // through and is reported as an error.
    if (!out.empty() && out.front() != '{') return Completion{out, 0, 0, std::nullopt};
  }

  const std::string message = result ? *result : out;
  const std::string stderr_text = trimmed(lossy_utf8(without_bom(err_bytes)));
  // Error output wins over the tool's normal output when it has any text.
  const std::string detail = capped(stderr_text.empty() ? message : stderr_text);
  // The words are sought in the capped text. "limit" is tested before "login" and "auth", so a
  // message holding both is reported as a usage limit.
  const std::string lower = util::text::lower(detail);
  if (lower.find("limit") != std::string::npos)
    return err(util::fmt("Pasiektas Claude plano naudojimo limitas – AI vėl veiks po kurio laiko ({})", detail));
  if (lower.find("login") != std::string::npos || lower.find("auth") != std::string::npos)
    return err("Claude Code neprisijungęs. Terminale paleisk: claude  ir prisijunk su savo Claude paskyra.");
  return err(util::fmt("Claude Code klaida: {}", detail));
}

}  // namespace ai
