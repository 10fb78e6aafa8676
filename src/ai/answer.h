#pragma once
// Reading what the AI providers answer: the Anthropic Messages reply, the
// OpenAI-compatible chat and model-list replies, their error bodies, and the
// command-line tool's output. Readers are lenient: a member that is missing
// or of another type reads as empty or 0.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace ai {

// The answer of one call with what it used.
struct Completion {
  std::string text;  // trimmed
  uint64_t input_tokens = 0;
  uint64_t output_tokens = 0;
  std::optional<double> cost_usd;  // only when the provider reports it

  bool operator==(const Completion&) const = default;
};

// Nesting deeper than this makes a reply unreadable.
inline constexpr int kMaxReplyDepth = 64;

// A reply body as JSON; the error is the parser's own text.
Result<nlohmann::json> parse_reply(std::string_view body);

// A member of `usage` as a token count: a non-negative whole number, else 0.
uint64_t token_count(const nlohmann::json& usage, const char* key);

// The provider's error message: error.message, error itself, or the first
// list element's error.message, whichever is a text first; else
// "nežinoma klaida".
std::string api_error(const nlohmann::json& body);

// Anthropic Messages: the text blocks joined, cache tokens counted as input.
Completion read_messages_reply(const nlohmann::json& body);
// OpenAI-compatible chat completion: the first choice's message content.
Completion read_chat_reply(const nlohmann::json& body);
// The ids of a "models" reply: "models/" prefixes removed, ids of embedding,
// speech, image and similar models left out, sorted by bytes, each once.
std::vector<std::string> read_model_ids(const nlohmann::json& body);

// The command-line tool's outcome from its exit and its two outputs (bytes
// as written; invalid UTF-8 is replaced): the answer, or the ready message.
Result<Completion> read_cli_output(bool exited_ok, std::string_view out, std::string_view err);

// Bytes as UTF-8 text, malformed sequences replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

}  // namespace ai
