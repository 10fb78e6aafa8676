#pragma once
// IMAP server responses: reading them off the wire (lines with literals of
// any size, within explicit limits) and parsing them into values.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/result.h"

namespace imap {

// A parsed protocol value: an atom (numbers and flags included), a string
// (quoted or literal, already unescaped), NIL or a parenthesised list.
struct Value {
  enum class Kind { Atom, String, Nil, List };
  Kind kind = Kind::Nil;
  std::string text;           // Atom and String
  std::vector<Value> items;   // List

  bool is_atom() const { return kind == Kind::Atom; }
  bool is_string() const { return kind == Kind::String; }
  bool is_nil() const { return kind == Kind::Nil; }
  bool is_list() const { return kind == Kind::List; }
  // An atom or a string (IMAP "astring").
  bool is_text() const { return kind == Kind::Atom || kind == Kind::String; }
  // Atom equal to `word`, ASCII case ignored.
  bool is(std::string_view word) const;
  // A number atom (digits only) that fits.
  std::optional<uint32_t> u32() const;
  std::optional<uint64_t> u64() const;
};

struct Response {
  enum class Kind { Untagged, Continuation, Tagged };
  Kind kind = Kind::Untagged;
  std::string tag;                 // Tagged only
  std::optional<uint32_t> number;  // "* 12 EXISTS" -> 12
  // Upper-case name: the status word (OK, NO, BAD, BYE, PREAUTH) of a status
  // response, or the data name (EXISTS, FETCH, LIST, SEARCH, CAPABILITY, ...).
  std::string name;
  // Status responses: the response code in brackets and the human text.
  std::string code;                // upper case, e.g. "UIDVALIDITY"
  std::vector<Value> code_args;
  std::string text;
  // Data responses: the values after the name. Continuations: empty.
  std::vector<Value> data;
  // Everything after the tag (literals shown as their {n} marker), for errors.
  std::string line;

  bool is_status() const;
};

struct Limits {
  size_t max_line = 16u << 20;      // text of one response outside its literals
  size_t max_literal = 256u << 20;  // one literal
  size_t max_total = 512u << 20;    // one response, literals included
  size_t max_literals = 100000;     // literals in one response
  size_t max_depth = 64;            // nesting of parentheses
};

// A response as read off the wire: its text with CRLFs removed and each
// literal left in place as its "{n}" marker, plus the literals' bytes.
struct RawResponse {
  std::string text;
  std::vector<std::string> literals;
  std::vector<size_t> literal_ends;  // offset in `text` just after each marker
};

// Reads one or more bytes into the buffer, returns how many; 0 means the
// peer closed the connection. An error carries its description.
using ReadFn = std::function<Result<size_t>(char* buf, size_t cap)>;

class Reader {
 public:
  explicit Reader(ReadFn read, Limits limits = {});

  // The next complete response (one line with all its literals).
  Result<RawResponse> next();

  // Drops whatever has been received but not yet consumed (after STARTTLS).
  void discard_buffered() { buf_.clear(); pos_ = 0; }
  size_t buffered() const { return buf_.size() - pos_; }
  void set_read(ReadFn read) { read_ = std::move(read); }
  const Limits& limits() const { return limits_; }

 private:
  Status fill();
  ReadFn read_;
  Limits limits_;
  std::string buf_;
  size_t pos_ = 0;
};

// Parses one raw response. Data responses of unknown names that do not
// tokenise are kept with their text only; known ones must parse.
Result<Response> parse_response(const RawResponse& raw, const Limits& limits = {});
// The same, the literals moved into the values rather than copied.
Result<Response> parse_response(RawResponse&& raw, const Limits& limits = {});

// A UID set ("1:3,7") as its ranges, each low to high, in order; "*" refused.
std::optional<std::vector<std::pair<uint32_t, uint32_t>>> uid_ranges(std::string_view set);

// A UID set of a response code ("1:3,7") expanded in order; at most `max`
// numbers, "*" refused.
std::optional<std::vector<uint32_t>> expand_uid_set(std::string_view set, size_t max = 1000000);

}  // namespace imap
