/*
 * Reads JSON through nlohmann's SAX events, keeping a stack with one frame for each open array or
 * object. Scalars go straight into the innermost frame; a container goes into its parent once it
 * closes, and the outermost value becomes the root. The handler stops the parse by returning
 * false, with the reason left in error_. The separate nesting check builds nothing and only counts
 * brackets.
 */
#include "util/json_strict.h"

#include <set>
#include <string>
#include <vector>

namespace util {
namespace {

using json = nlohmann::json;

// Builds the document itself so that it can see every member name.
class StrictSax {
 public:
  explicit StrictSax(std::size_t max_depth) : max_depth_(max_depth) {}

  bool null() { return put(json(nullptr)); }
  bool boolean(bool v) { return put(json(v)); }
  bool number_integer(json::number_integer_t v) { return put(json(v)); }
  bool number_unsigned(json::number_unsigned_t v) { return put(json(v)); }
  bool number_float(json::number_float_t v, const json::string_t&) { return put(json(v)); }
  bool string(json::string_t& v) { return put(json(std::move(v))); }
  bool binary(json::binary_t&) { return fail("binary value"); }

  bool start_object(std::size_t) { return open(json::object()); }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(json::array()); }
  bool end_array() { return close(); }

  // The name is copied into the set before it is moved into f.key, where it waits for the value
  // that follows. Names are kept per frame, so {"a":{"a":1}} passes and {"a":1,"a":2} fails.
  bool key(json::string_t& k) {
    auto& f = stack_.back();
    if (!f.names.insert(k).second) return fail("duplicate member \"" + k + "\"");
    f.key = std::move(k);
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    if (error_.empty()) error_ = e.what();
    return false;
  }

  json root;
  std::string error_;

 private:
  struct Frame {
    json value;
    std::set<std::string> names;
    std::string key;
  };

  bool fail(std::string why) {
    error_ = std::move(why);
    return false;
  }

  bool open(json v) {
    // With max_depth 2, "[[1]]" passes and the third bracket of "[[[1]]]" fails. Scalars open no
    // frame and are not counted.
    if (stack_.size() >= max_depth_) return fail("nesting too deep");
    stack_.push_back(Frame{std::move(v), {}, {}});
    return true;
  }

  bool close() {
    json v = std::move(stack_.back().value);
    // Popped before put, so that the finished value lands in the parent, or in root when no frame
    // is left.
    stack_.pop_back();
    return put(std::move(v));
  }

  bool put(json v) {
    if (stack_.empty()) {
      root = std::move(v);
      return true;
    }
    auto& f = stack_.back();
    if (f.value.is_object())
      f.value[f.key] = std::move(v);
    else
      f.value.push_back(std::move(v));
    return true;
  }

  std::size_t max_depth_;
  std::vector<Frame> stack_;
};

}  // namespace

Result<nlohmann::json> parse_json_strict(std::string_view text, std::size_t max_depth) {
  // JSON text never holds a raw NUL; the plain lexer would take it for the
  // end and silently drop what follows.
  if (text.find('\0') != std::string_view::npos) return err("NUL byte in JSON text");
  StrictSax sax(max_depth);
  bool ok = false;
  try {
    ok = json::sax_parse(text.begin(), text.end(), &sax);
  } catch (const std::exception& e) {
    return err(e.what());
  }
  if (!ok) return err(sax.error_.empty() ? std::string("invalid JSON") : sax.error_);
  return std::move(sax.root);
}

bool json_nesting_within(std::string_view text, std::size_t max_depth) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      // Skips the escaped character too, so an escaped quote does not end the string.
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > max_depth) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      // The depth > 0 test keeps a stray closing bracket from wrapping the unsigned count. Bracket
      // kinds are not matched here: "[}" returns to depth 0.
      --depth;
    }
  }
  return true;
}

}  // namespace util
