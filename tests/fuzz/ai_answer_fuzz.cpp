// libFuzzer target: arbitrary text through the JSON cutter and every reader
// of what the AI providers and the command-line tool answer. The first byte
// picks the brackets and the tool's exit; the rest is the answer.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ai/answer.h"
#include "ai/readers.h"
#include "ai/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  const bool square = mode & 1;
  if (auto slice = ai::json_slice(text, square ? '[' : '{', square ? ']' : '}'); slice.ok()) {
    if (slice->empty() || slice->front() != (square ? '[' : '{') || slice->back() != (square ? ']' : '}'))
      __builtin_trap();
    (void)ai::parse_reply(*slice);
  }

  if (auto body = ai::parse_reply(text); body.ok()) {
    (void)ai::api_error(*body);
    (void)ai::read_messages_reply(*body);
    (void)ai::read_chat_reply(*body);
    (void)ai::read_model_ids(*body);
  }

  // Standard output and standard error split at the first NUL.
  const std::size_t cut = text.find('\0');
  const std::string_view out = text.substr(0, cut);
  const std::string_view err = cut == std::string_view::npos ? std::string_view() : text.substr(cut + 1);
  (void)ai::read_cli_output(mode & 2, out, err);

  (void)ai::read_ask_plan(text);
  (void)ai::read_digest(text);
  (void)ai::fallback_keywords(text);
  (void)ai::thread_mark(text);
  (void)ai::parse_compose(text);

  (void)ai::plain_text(text);
  (void)ai::truncate(text, mode);
  (void)ai::strip_quoted(text);
  return 0;
}
