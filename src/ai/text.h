#pragma once
// Text work shared by the AI features: cutting the JSON out of a model's
// answer, turning Markdown marks into plain mail text, shortening texts,
// dropping quoted history, and rendering stored mail for the prompts.
// Limits count characters (Unicode scalar values), not bytes.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "db/message.h"
#include "util/result.h"
#include "util/text.h"

namespace ai {

// The text from the first `open` through the last `close`, both included;
// "AI grąžino netinkamą atsakymą" when either is missing or the last
// `close` does not come after the first `open`. Balance is not checked.
Result<std::string> json_slice(std::string_view text, char open, char close);

// Headings become their text, "* " bullets become "- ", and "**", "__" and
// "`" go; everything else stays.
std::string plain_text(std::string_view text);

// The text itself when it has at most `n` characters, otherwise its first
// `n` characters and "\n[...sutrumpinta]".
std::string truncate(std::string_view text, std::size_t n);

// The first `n` characters of the text, with no marker.
std::string first_chars(std::string_view text, std::size_t n);

// Whether a comma-joined label list has `label` as one whole item.
bool has_label(std::string_view labels, std::string_view label);

// The body up to its first quoted line (">") or reply/forward header
// ("On … wrote:", "… rašė:", "-----Original Message", "---------- Persiųstas",
// "---------- Forwarded"), trimmed.
std::string strip_quoted(std::string_view body);

// Mail text made safe to insert into a prompt: it cannot open, close or
// forge the prompt's own marks. A "<" that begins one of the prompt's tags
// ("<laiskas>", "</laiskas>", "<juodrastis>", "<tekstas>", any case or
// spacing) becomes "‹"; a line that begins (after blanks) as a thread
// header ("==="), a message header ("[") or the user's own mark ("AŠ:")
// gets "› " in front. Everything else stays as it is.
std::string inert(std::string_view text);

// How much of a model's answer is stored: a thread summary, a one-line
// summary (also put on one line) and a learned writing style.
inline constexpr std::size_t kStoredSummaryChars = 4000;
inline constexpr std::size_t kStoredOneLineChars = 300;
inline constexpr std::size_t kStoredStyleChars = 4000;
std::string one_line_bounded(std::string_view text, std::size_t n);

// The newest ten messages of a thread (given oldest first) as "<laiskas>"
// blocks, bodies cut to 6000 characters.
std::string thread_as_text(const std::vector<db::Message>& messages);

// One line per message: thread id, sender, recipients, subject and the first
// `n` characters of the body without its quoted part, on one line.
std::string mail_lines(const std::vector<db::Message>& messages, std::size_t n);

using util::text::lines;

}  // namespace ai
