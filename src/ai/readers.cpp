/*
 * Reads what the model wrote into typed records and refuses anything of the wrong shape.
 * read_ask_plan and read_digest share one path: parse_strict checks the text as a whole,
 * each_member walks the top object, and the small readers check the type of each value. Members
 * missing from the JSON keep their defaults and unknown ones are ignored, but a known member of
 * the wrong type fails the whole record. The remaining functions handle plain text: search words
 * from a question, thread marks, and a subject and body from a draft.
 */
#include "ai/readers.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <array>
#include <limits>
#include <set>

#include "util/text.h"
#include "util/fmt.h"

namespace ai {
namespace {

using nlohmann::json;
using util::text::trim;

// Carries a refusal out of the parser callback; parse_strict catches it and turns it into an
// ordinary error, so it does not leave this code.
struct Refused : std::exception {
  std::string why;
  explicit Refused(std::string w) : why(std::move(w)) {}
  const char* what() const noexcept override { return why.c_str(); }
};

std::string describe(const json& v) {
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return v.get<bool>() ? "boolean `true`" : "boolean `false`";
    case json::value_t::string: return "string";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
    case json::value_t::number_float: return "floating point `" + v.dump() + "`";
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    default: return "value";
  }
}

Err mismatch(const json& v, std::string_view expected) {
  return err(util::fmt("invalid type: {}, expected {}", describe(v), expected));
}

// Reads the members a record names; every other member is skipped.
template <class F>
Status each_member(const json& v, std::string_view record, F&& f) {
  // Members come in the sorted key order of the JSON object, not in the order of the text, so with
  // several bad members the first by name is the one reported.
  if (!v.is_object()) return mismatch(v, record);
  for (auto it = v.begin(); it != v.end(); ++it) TB_TRY(f(it.key(), it.value()));
  return ok();
}

Status read_text(const json& v, std::string& out) {
  if (!v.is_string()) return mismatch(v, "a string");
  out = v.get<std::string>();
  return ok();
}

Status read_texts(const json& v, std::vector<std::string>& out) {
  if (!v.is_array()) return mismatch(v, "a sequence");
  // The element is appended first and filled in place. After a failure the list holds a partial
  // result, which the record readers drop along with the record.
  for (const json& e : v) TB_TRY(read_text(e, out.emplace_back()));
  return ok();
}

Status read_ids(const json& v, std::vector<int64_t>& out) {
  if (!v.is_array()) return mismatch(v, "a sequence");
  for (const json& e : v) {
    // Must come before the conversion: is_number_integer is also true for unsigned values, and one
    // above the int64 maximum would turn into a negative id. A float such as 3.0 is refused by the
    // next check.
    if (e.is_number_unsigned() && e.get<uint64_t>() > uint64_t(std::numeric_limits<int64_t>::max()))
      return mismatch(e, "i64");
    if (!e.is_number_integer()) return mismatch(e, "i64");
    out.push_back(e.get<int64_t>());
  }
  return ok();
}

Status read_item(const json& v, DigestItem& item) {
  return each_member(v, "struct DigestItem", [&](const std::string& k, const json& e) -> Status {
    if (k == "t") return read_text(e, item.t);
    if (k == "text") return read_text(e, item.text);
    if (k == "amount") return read_text(e, item.amount);
    return ok();
  });
}

Status read_items(const json& v, std::vector<DigestItem>& out) {
  if (!v.is_array()) return mismatch(v, "a sequence");
  for (const json& e : v) TB_TRY(read_item(e, out.emplace_back()));
  return ok();
}

bool is_alpha(UChar32 c) { return u_hasBinaryProperty(c, UCHAR_ALPHABETIC); }
// Accepts decimal digits, letter numbers and other numbers, so "½" counts as well as "5".
bool is_numeric(UChar32 c) {
  return (U_MASK(u_charType(c)) & (U_GC_ND_MASK | U_GC_NL_MASK | U_GC_NO_MASK)) != 0;
}

constexpr std::array<std::string_view, 16> kStopWords = {
    "kada", "koks", "kaip", "kiek", "apie", "mums", "mano", "buvo",
    "kuri", "kokia", "kokie", "kokią", "kuris", "sakė", "kodėl", "sutarėm"};

// The characters of a piece, each as its bytes.
std::vector<std::string_view> chars_of(std::string_view s) {
  std::vector<std::string_view> out;
  const auto len = static_cast<int32_t>(s.size());
  for (int32_t i = 0; i < len;) {
    const int32_t start = i;
    UChar32 c;
    // Moves on by at least one byte even on malformed UTF-8, so the loop ends and each byte lands
    // in exactly one piece.
    U8_NEXT(s.data(), i, len, c);
    out.push_back(s.substr(start, i - start));
  }
  return out;
}

}  // namespace

Result<json> parse_strict(std::string_view text) {
  if (text.size() > kMaxStrictBytes) return err("atsakymas per didelis");
  // One entry per open container: the keys of an object, nothing for an array.
  std::vector<std::optional<std::set<std::string>>> open;
  try {
    return json::parse(text, [&](int depth, json::parse_event_t event, json& parsed) {
      // Checked at every parser event, so a deeply nested text is stopped on the way down, not
      // after it has been built.
      if (depth > kMaxStrictDepth) throw Refused("per gilus įdėjimas");
      switch (event) {
        case json::parse_event_t::object_start: open.emplace_back(std::set<std::string>{}); break;
        case json::parse_event_t::array_start: open.emplace_back(std::nullopt); break;
        case json::parse_event_t::object_end:
        case json::parse_event_t::array_end:
          if (!open.empty()) open.pop_back();
          break;
        case json::parse_event_t::key:
          // Without this the parser would accept a repeated key and keep just one of the values.
          if (!open.empty() && open.back() && !open.back()->insert(parsed.get<std::string>()).second)
            throw Refused(util::fmt("duplicate field `{}`", parsed.get<std::string>()));
          break;
        case json::parse_event_t::value: break;
      }
      // Returning false would make the parser discard the value.
      return true;
    });
  } catch (const Refused& r) {
    return err(r.why);
  } catch (const std::exception& e) {
    return err(e.what());
  }
}

Result<AskPlan> read_ask_plan(std::string_view text) {
  TB_ASSIGN(json v, parse_strict(text));
  AskPlan plan;
  TB_TRY(each_member(v, "struct AskPlan", [&](const std::string& k, const json& e) -> Status {
    if (k == "keywords") return read_texts(e, plan.keywords);
    if (k == "gmail_query") return read_text(e, plan.gmail_query);
    if (k == "projects") return read_ids(e, plan.projects);
    return ok();
  }));
  return plan;
}

Result<DigestAi> read_digest(std::string_view text) {
  TB_ASSIGN(json v, parse_strict(text));
  DigestAi d;
  TB_TRY(each_member(v, "struct DigestAi", [&](const std::string& k, const json& e) -> Status {
    if (k == "summary") return read_text(e, d.summary);
    if (k == "other") return read_text(e, d.other);
    if (k == "answered") return read_items(e, d.answered);
    if (k == "open") return read_items(e, d.open);
    if (k == "dev_tasks") return read_items(e, d.dev_tasks);
    if (k == "billing") return read_items(e, d.billing);
    return ok();
  }));
  return d;
}

// Cuts a question into search words without the model. For "Kada gavau sąskaitą iš Jono?" it gives
// "gavau", "sąskai*" and "jono": "kada" is a stop word and "iš" is shorter than four characters.
// Order is kept and repeated words stay.
std::vector<std::string> fallback_keywords(std::string_view question) {
  std::vector<std::string> out;
  const auto len = static_cast<int32_t>(question.size());
  std::size_t piece_start = 0;
  auto take = [&](std::string_view piece) {
    if (out.size() >= kMaxFallbackWords) return;
    while (!piece.empty() && piece.front() == '.') piece.remove_prefix(1);
    while (!piece.empty() && piece.back() == '.') piece.remove_suffix(1);
    // Dots are stripped at the ends only, so "v2.10." becomes "v2.10". Lowercasing comes before
    // the stop word test, whose list is in lower case.
    std::string word = util::text::lower(piece);
    std::vector<std::string_view> chars = chars_of(word);
    if (chars.size() < 4) return;
    for (std::string_view s : kStopWords)
      if (word == s) return;
    // Long words lose their last two characters and gain "*", so other Lithuanian endings can
    // match. Words with a digit, "@" or "." stay whole, since those do not inflect.
    if (chars.size() >= 7) {
      bool letters = true;
      for (std::string_view ch : chars) {
        int32_t i = 0;
        UChar32 c;
        U8_NEXT(ch.data(), i, static_cast<int32_t>(ch.size()), c);
        letters = letters && c >= 0 && is_alpha(c);
      }
      if (letters) {
        std::size_t keep = 0;
        // Adds up bytes, not characters, because substr counts bytes and a letter such as "ą"
        // takes two.
        for (std::size_t i = 0; i + 2 < chars.size(); ++i) keep += chars[i].size();
        word = word.substr(0, keep) + "*";
      }
    }
    out.push_back(std::move(word));
  };
  for (int32_t i = 0; i < len;) {
    const int32_t start = i;
    UChar32 c;
    U8_NEXT(question.data(), i, len, c);
    // "@" and "." hold mail addresses and domains together. A malformed byte gives a negative `c`
    // and so separates words.
    const bool keeps = c >= 0 && (is_alpha(c) || is_numeric(c) || c == '@' || c == '.');
    if (!keeps) {
      take(question.substr(piece_start, start - piece_start));
      piece_start = static_cast<std::size_t>(i);
    }
  }
  // The last word has no separator after it, so it is taken here; an empty piece is dropped by the
  // length test.
  take(question.substr(piece_start));
  return out;
}

// Reads the number of a mark: "T12", " t12 " and "12" give 12, while "T" and "T3, T4" give
// nothing. Zero is returned as it is, so the caller checks the range.
std::optional<uint64_t> thread_mark(std::string_view mark) {
  std::string_view s = util::text::trim(mark);
  while (!s.empty() && (s.front() == 't' || s.front() == 'T')) s.remove_prefix(1);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  uint64_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const uint64_t d = static_cast<uint64_t>(c - '0');
    // Tests for overflow before multiplying; afterwards the value would already have wrapped
    // around.
    if (n > (std::numeric_limits<uint64_t>::max() - d) / 10) return std::nullopt;
    n = n * 10 + d;
  }
  return n;
}

// Splits "TEMA: Sveiki\n---\nTekstas" into "Sveiki" and "Tekstas". If the prefix is not at the
// very start or no "---" line follows, the subject is empty and the whole answer becomes the body,
// so no text is lost.
std::pair<std::string, std::string> parse_compose(std::string_view answer) {
  if (answer.size() > 4 && answer.substr(0, 5) == "TEMA:") {
    const std::string_view rest = answer.substr(5);
    if (const std::size_t sep = rest.find("\n---"); sep != std::string_view::npos)
      return {std::string(util::text::trim(rest.substr(0, sep))), std::string(util::text::trim(rest.substr(sep + 4)))};
  }
  return {std::string(), std::string(answer)};
}

}  // namespace ai
