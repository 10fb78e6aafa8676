/*
 * Turns the bytes of an IMAP connection into parsed responses in two stages. Reader::next()
 * gathers one line with its literals into a RawResponse, whose text keeps the {n} markers while
 * the literal bytes sit apart. parse_response() sorts that text into continuation, tagged or
 * untagged, and a Tokenizer builds the values, finding a literal by the offset just after its
 * marker. Reader keeps unread bytes in buf_ from pos_ on, so what arrives beyond one response
 * waits for the next call. The UID set functions at the end stand apart and share just the number
 * parser.
 */
#include "imap/imap_response.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <type_traits>

#include "util/fmt.h"
#include "util/text.h"

namespace imap {
namespace {

// ASCII only, so the process locale has no say in how protocol names compare.
char upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

std::string to_upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = upper(c);
  return out;
}

using util::text::iequals_ascii;

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Strict: the whole of `s` must be digits and fit T. Empty text, a sign or trailing characters
// give nullopt, and so does overflow: "4294967296" fails for uint32_t but parses for uint64_t.
template <class T>
std::optional<T> parse_uint(std::string_view s) {
  if (!all_digits(s)) return std::nullopt;
  T v{};
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

// If `seg` ends with a literal marker "{n}" or "{n+}" (or "~{n}"), its size.
std::optional<uint64_t> literal_marker(std::string_view seg) {
  if (seg.size() < 3 || seg.back() != '}') return std::nullopt;
  size_t open = seg.rfind('{');
  if (open == std::string_view::npos) return std::nullopt;
  std::string_view num = seg.substr(open + 1, seg.size() - open - 2);
  if (!num.empty() && num.back() == '+') num.remove_suffix(1);
  // A number of 19 digits still fits in uint64_t, whose largest value has 20, so a longer one is
  // refused before parsing.
  if (num.empty() || num.size() > 19) return std::nullopt;
  return parse_uint<uint64_t>(num);
}

const char* kBadResponse = "neteisingas serverio atsakymas";

// `Lit` is std::string when the literals may be moved into the values,
// const std::string when they are copied.
template <class Lit>
class Tokenizer {
 public:
  Tokenizer(std::string_view text, const std::map<size_t, Lit*>& lits, const Limits& limits, size_t pos = 0)
      : t_(text), lits_(lits), limits_(limits), pos_(pos) {}

  // Values up to the end, or up to a ']' at the outer level when `in_code`.
  Result<std::vector<Value>> seq(bool in_code, size_t depth = 0) {
    std::vector<Value> out;
    for (;;) {
      while (pos_ < t_.size() && t_[pos_] == ' ') ++pos_;
      if (pos_ >= t_.size()) {
        if (depth > 0) return bad("sąrašas neužbaigtas");
        return out;
      }
      char c = t_[pos_];
      // The closing ')' is left unconsumed: one(), which opened the list, checks for it and steps
      // past it. The closing ']' of a response code is likewise left for the caller, which reads
      // its place from pos().
      if (c == ')') {
        if (depth == 0) return bad("nelaukta ')'");
        return out;
      }
      if (c == ']' && in_code) {
        if (depth > 0) return bad("nelaukta ']'");
        return out;
      }
      TB_ASSIGN(Value v, one(in_code, depth));
      out.push_back(std::move(v));
    }
  }

  size_t pos() const { return pos_; }

 private:
  Err bad(std::string_view why) const { return err(util::fmt("{} ({})", kBadResponse, why)); }

  Result<Value> one(bool in_code, size_t depth) {
    char c = t_[pos_];
    if (c == '(') {
      // Bounds the recursion between one() and seq(), so a server sending endless '(' cannot
      // exhaust the stack.
      if (depth + 1 > limits_.max_depth) return bad("per gilus sąrašas");
      ++pos_;
      TB_ASSIGN(auto items, seq(in_code, depth + 1));
      if (pos_ >= t_.size() || t_[pos_] != ')') return bad("sąrašas neužbaigtas");
      ++pos_;
      Value v;
      v.kind = Value::Kind::List;
      v.items = std::move(items);
      return v;
    }
    if (c == '"') return quoted();
    if (c == '{' || (c == '~' && pos_ + 1 < t_.size() && t_[pos_ + 1] == '{')) return literal();
    return atom(in_code);
  }

  // A backslash makes the next character literal, so "a\"b" yields a"b. The result is a String
  // even when it reads NIL, which keeps it apart from the NIL atom.
  Result<Value> quoted() {
    ++pos_;
    Value v;
    v.kind = Value::Kind::String;
    while (pos_ < t_.size()) {
      char c = t_[pos_++];
      if (c == '"') return v;
      if (c == '\\') {
        if (pos_ >= t_.size()) break;
        c = t_[pos_++];
      }
      v.text.push_back(c);
    }
    return bad("kabutės neužbaigtos");
  }

  // Consumes a marker and takes its bytes from the map. In "* 1 FETCH (BODY[] {5})" the marker
  // ends at offset 21, the key under which next() recorded the literal. Braces with no literal
  // recorded at that offset are an error, as is a number that differs from the size of the stored
  // bytes.
  Result<Value> literal() {
    if (t_[pos_] == '~') ++pos_;
    size_t close = t_.find('}', pos_);
    if (close == std::string_view::npos) return bad("netaisyklingas literalas");
    size_t end = close + 1;
    auto it = lits_.find(end);
    if (it == lits_.end()) return bad("netaisyklingas literalas");
    std::string_view num = t_.substr(pos_ + 1, close - pos_ - 1);
    if (!num.empty() && num.back() == '+') num.remove_suffix(1);
    auto n = parse_uint<uint64_t>(num);
    if (!n || *n != it->second->size()) return bad("netaisyklingas literalas");
    pos_ = end;
    Value v;
    v.kind = Value::Kind::String;
    if constexpr (std::is_const_v<Lit>)
      v.text = *it->second;
    else
      v.text = std::move(*it->second);
    return v;
  }

  Result<Value> atom(bool in_code) {
    size_t start = pos_;
    while (pos_ < t_.size()) {
      char c = t_[pos_];
      if (c == ' ' || c == '(' || c == ')' || c == '"' || c == '{') break;
      if (c == ']' && in_code) break;
      if (c == '[') {
        // A section such as BODY[HEADER.FIELDS (FROM)] belongs to the atom.
        size_t close = t_.find(']', pos_);
        if (close == std::string_view::npos) return bad("sekcija neužbaigta");
        pos_ = close + 1;
        continue;
      }
      ++pos_;
    }
    // An atom of no characters would leave pos_ where it was, and seq() would loop on the same
    // spot; the error guarantees progress.
    if (pos_ == start) return bad("tuščias atomas");
    Value v;
    v.text = std::string(t_.substr(start, pos_ - start));
    v.kind = iequals_ascii(v.text, "NIL") ? Value::Kind::Nil : Value::Kind::Atom;
    if (v.kind == Value::Kind::Nil) v.text.clear();
    return v;
  }

  std::string_view t_;
  const std::map<size_t, Lit*>& lits_;
  const Limits& limits_;
  size_t pos_;
};

// Compares exactly, so the name must already be in upper case, as to_upper() leaves it. The same
// holds for must_parse().
bool is_status_word(std::string_view w) {
  return w == "OK" || w == "NO" || w == "BAD" || w == "BYE" || w == "PREAUTH";
}

bool must_parse(std::string_view name) {
  return name == "FETCH" || name == "LIST" || name == "LSUB" || name == "SEARCH" || name == "ESEARCH" ||
         name == "CAPABILITY" || name == "FLAGS" || name == "STATUS" || name == "ENABLED";
}

}  // namespace

bool Value::is(std::string_view word) const { return kind == Kind::Atom && iequals_ascii(text, word); }

// Only atoms count as numbers: a quoted "12" gives nullopt.
std::optional<uint32_t> Value::u32() const {
  if (kind != Kind::Atom) return std::nullopt;
  return parse_uint<uint32_t>(text);
}

std::optional<uint64_t> Value::u64() const {
  if (kind != Kind::Atom) return std::nullopt;
  return parse_uint<uint64_t>(text);
}

// A leading number rules a status out, as in the parser: "* 5 OK" is treated as data.
bool Response::is_status() const { return kind != Kind::Continuation && is_status_word(name) && !number; }

Reader::Reader(ReadFn read, Limits limits) : read_(std::move(read)), limits_(limits) {}

// Appends one read to buf_ after dropping consumed bytes. A partly read buffer is compacted only
// once more than 64 KiB, and more than half of it, is consumed, so that the cost of moving the
// remainder stays small. This can change pos_, so offsets into buf_ held by a caller are stale
// afterwards.
Status Reader::fill() {
  if (pos_ > 0 && pos_ == buf_.size()) {
    buf_.clear();
    pos_ = 0;
  } else if (pos_ > (64u << 10) && pos_ * 2 > buf_.size()) {
    buf_.erase(0, pos_);
    pos_ = 0;
  }
  char tmp[16384];
  TB_ASSIGN(size_t n, read_(tmp, sizeof tmp));
  if (n == 0) return err("serveris nutraukė ryšį");
  buf_.append(tmp, n);
  return ok();
}

// Each turn of the loop takes one line segment; if it ends in a literal marker, the literal's
// bytes follow and the same response continues after them. A segment without a marker completes
// the response. After an error part of the response is already consumed, so the stream cannot be
// resumed at a response boundary.
Result<RawResponse> Reader::next() {
  RawResponse out;
  size_t total = 0;
  for (;;) {
    size_t eol;
    size_t scanned = pos_;
    while ((eol = buf_.find('\n', scanned)) == std::string::npos) {
      scanned = buf_.size();
      // Tested before reading more, so a peer that never sends a newline cannot grow the buffer
      // without bound. The test after the loop covers a line that was already complete in the
      // buffer.
      if (buf_.size() - pos_ + out.text.size() > limits_.max_line)
        return err(util::fmt("{} (per ilga eilutė)", kBadResponse));
      // Kept relative to pos_ because fill() may shift the buffer. The search then resumes at the
      // new bytes instead of rescanning the line.
      size_t off = scanned - pos_;
      TB_TRY(fill());
      scanned = pos_ + off;
    }
    size_t end = eol;
    if (end > pos_ && buf_[end - 1] == '\r') --end;
    if (out.text.size() + (end - pos_) > limits_.max_line)
      return err(util::fmt("{} (per ilga eilutė)", kBadResponse));
    std::string_view seg(buf_.data() + pos_, end - pos_);
    out.text.append(seg);
    total += seg.size();
    pos_ = eol + 1;
    auto n = literal_marker(seg);
    if (!n) break;
    // Checked before any memory is reserved for the literal, since the size is whatever the server
    // announced.
    if (*n > limits_.max_literal || total + *n > limits_.max_total)
      return err(util::fmt("{} (per didelis literalas)", kBadResponse));
    if (out.literals.size() >= limits_.max_literals)
      return err(util::fmt("{} (per daug literalų)", kBadResponse));
    std::string lit;
    lit.reserve(*n);
    size_t have = std::min<size_t>(buf_.size() - pos_, *n);
    lit.append(buf_, pos_, have);
    pos_ += have;
    // Reached with bytes still wanted only when buf_ is used up. The rest is read straight into
    // the literal, never asking for more than it lacks, so the text after it is left for fill().
    // The string is grown by at most 1 MiB a turn and cut back to what arrived.
    while (lit.size() < *n) {
      size_t old = lit.size();
      size_t want = std::min<size_t>(*n - old, 1u << 20);
      lit.resize(old + want);
      auto got = read_(lit.data() + old, want);
      if (!got.ok()) return got.take_err();
      if (*got == 0) return err("serveris nutraukė ryšį");
      lit.resize(old + *got);
    }
    total += lit.size();
    out.literals.push_back(std::move(lit));
    // Recorded after the marker was appended to the text. Markers take at least three characters,
    // so no two literals share an offset.
    out.literal_ends.push_back(out.text.size());
  }
  if (pos_ == buf_.size()) {
    buf_.clear();
    pos_ = 0;
  }
  return out;
}

namespace {

// Whether Raw is const decides if literals are copied or moved out. raw.text is left unchanged in
// both cases, which matters because `t` views it throughout.
template <class Raw>
Result<Response> parse_raw_response(Raw& raw, const Limits& limits) {
  using Lit = std::conditional_t<std::is_const_v<Raw>, const std::string, std::string>;
  std::string_view t = raw.text;
  Response r;
  size_t rest;
  if (!t.empty() && t[0] == '+') {
    r.kind = Response::Kind::Continuation;
    // A bare "+" is accepted and gives empty text; "+ idling" gives "idling".
    rest = (t.size() > 1 && t[1] == ' ') ? 2 : 1;
    r.text = std::string(t.substr(rest));
    r.line = r.text;
    return r;
  }
  if (t.size() >= 2 && t[0] == '*' && t[1] == ' ') {
    r.kind = Response::Kind::Untagged;
    rest = 2;
  } else {
    size_t sp = t.find(' ');
    if (sp == 0 || sp == std::string_view::npos) return err(util::fmt("{} (be žymės)", kBadResponse));
    r.kind = Response::Kind::Tagged;
    r.tag = std::string(t.substr(0, sp));
    rest = sp + 1;
  }
  r.line = std::string(t.substr(rest));

  std::map<size_t, Lit*> lits;
  for (size_t i = 0; i < raw.literals.size() && i < raw.literal_ends.size(); ++i)
    lits[raw.literal_ends[i]] = &raw.literals[i];

  // Returns the word at `from` and the offset of the space after it, or the end of the text. For
  // "* 12 FETCH (" the number ends at 4, the name FETCH at 10, and the body starts at 11.
  auto word_at = [&](size_t from) {
    size_t sp = t.find(' ', from);
    if (sp == std::string_view::npos) sp = t.size();
    return std::pair<std::string_view, size_t>(t.substr(from, sp - from), sp);
  };

  auto [first, after] = word_at(rest);
  // Only untagged responses carry a number. In a tagged one the digits become the name and are
  // then refused for lack of a status.
  if (all_digits(first) && r.kind == Response::Kind::Untagged) {
    r.number = parse_uint<uint32_t>(first);
    if (!r.number) return err(util::fmt("{} (per didelis skaičius)", kBadResponse));
    if (after >= t.size()) return err(util::fmt("{} (trūksta pavadinimo)", kBadResponse));
    auto [name, after2] = word_at(after + 1);
    first = name;
    after = after2;
  }
  r.name = to_upper(first);
  if (r.name.empty()) return err(util::fmt("{} (trūksta pavadinimo)", kBadResponse));
  size_t body = after < t.size() ? after + 1 : t.size();

  if (is_status_word(r.name) && !r.number) {
    size_t p = body;
    if (p < t.size() && t[p] == '[') {
      // The first ']' is only a fallback, because a quoted argument may contain one. When the
      // arguments tokenise up to a ']', that position wins: "* OK [UIDVALIDITY 38] ready" gives
      // the code UIDVALIDITY, the argument 38 and the text "ready". When they do not, code_args
      // stays empty and the response is still accepted, so a malformed code does not hide the
      // status.
      size_t close = t.find(']', p);
      size_t code_end = p + 1;
      while (code_end < t.size() && t[code_end] != ' ' && t[code_end] != ']') ++code_end;
      r.code = to_upper(t.substr(p + 1, code_end - p - 1));
      size_t resume = close == std::string_view::npos ? t.size() : close + 1;
      if (code_end < t.size() && t[code_end] == ' ') {
        Tokenizer<Lit> tok(t, lits, limits, code_end + 1);
        auto args = tok.seq(true);
        // seq() also succeeds on reaching the end of the text, so the bracket itself has to be
        // checked.
        if (args.ok() && tok.pos() < t.size() && t[tok.pos()] == ']') {
          r.code_args = std::move(args).value();
          resume = tok.pos() + 1;
        }
      }
      p = resume;
      if (p < t.size() && t[p] == ' ') ++p;
    }
    r.text = std::string(t.substr(std::min(p, t.size())));
    return r;
  }
  if (r.kind == Response::Kind::Tagged) return err(util::fmt("{} (žymėtas atsakymas be būsenos)", kBadResponse));

  Tokenizer<Lit> tok(t, lits, limits, body);
  auto data = tok.seq(false);
  if (data.ok()) {
    r.data = std::move(data).value();
  } else if (must_parse(r.name)) {
    return data.take_err();
  } else {
    r.text = std::string(t.substr(body));
  }
  return r;
}

}  // namespace

Result<Response> parse_response(const RawResponse& raw, const Limits& limits) {
  return parse_raw_response(raw, limits);
}

Result<Response> parse_response(RawResponse&& raw, const Limits& limits) { return parse_raw_response(raw, limits); }

std::optional<std::vector<std::pair<uint32_t, uint32_t>>> uid_ranges(std::string_view set) {
  std::vector<std::pair<uint32_t, uint32_t>> out;
  if (set.empty()) return std::nullopt;
  size_t start = 0;
  // The bound includes the end so that a trailing comma yields an empty last part, which fails to
  // parse: "1," is refused, like "1,,2".
  while (start <= set.size()) {
    size_t comma = set.find(',', start);
    if (comma == std::string_view::npos) comma = set.size();
    std::string_view part = set.substr(start, comma - start);
    size_t colon = part.find(':');
    auto a = parse_uint<uint32_t>(part.substr(0, colon));
    if (!a) return std::nullopt;
    uint32_t lo = *a, hi = *a;
    if (colon != std::string_view::npos) {
      auto b = parse_uint<uint32_t>(part.substr(colon + 1));
      if (!b) return std::nullopt;
      // Either order of the ends is accepted: "9:4" becomes (4, 9), and a single number 7 becomes
      // (7, 7).
      lo = std::min(*a, *b);
      hi = std::max(*a, *b);
    }
    out.emplace_back(lo, hi);
    start = comma + 1;
    if (comma == set.size()) break;
  }
  return out;
}

std::optional<std::vector<uint32_t>> expand_uid_set(std::string_view set, size_t max) {
  auto ranges = uid_ranges(set);
  if (!ranges) return std::nullopt;
  std::vector<uint32_t> out;
  for (auto [lo, hi] : *ranges) {
    // Tested before the range is expanded, so a huge range costs no memory. With max 3, "1:3,7"
    // passes the first range and fails on the second, as 1 + 3 exceeds 3. The sum is in 64 bits
    // because a full 32-bit range would wrap to 0.
    if (uint64_t(hi) - lo + 1 + out.size() > max) return std::nullopt;
    // A 32-bit counter would wrap at hi = 4294967295 and never end.
    for (uint64_t u = lo; u <= hi; ++u) out.push_back(uint32_t(u));
  }
  return out;
}

}  // namespace imap
