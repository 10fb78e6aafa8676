#pragma once
// The command table: the 68 commands the page can call, how each runs, and
// the handlers the modules register for them.
//
// Adding commands from a module:
//
//   1. In the module, define `void <module>::register_commands(app::CommandTable&)`:
//
//        #include "app/commands.h"
//        #include "app/app_state.h"
//        namespace gmail {
//        void register_commands(app::CommandTable& t) {
//          t.add("login", [](app::Call& c) -> app::Reply {
//            // Read every argument first; the first failure ends the call.
//            TB_ASSIGN(auto id, c.args.text("id"));
//            TB_ASSIGN(auto before, c.args.opt_integer("before"));
//            return app::reply(do_login(c.state(), id, before));
//          });
//        }
//        }  // namespace gmail
//
//   2. Declare it in the module's commands.h and call it from the table that
//      start-up builds (src/startup/commands.cpp).
//
// Whether a command runs in order with the other sync ones or as a task, and whether it gets the
// application state, is fixed by the table below, not by the module: `add`
// takes only the name and the handler. A handler returns its result as JSON
// (see `app::reply`) or its ready-to-show error message.
#include <array>
#include <cstddef>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/json_in.h"
#include "util/result.h"

namespace app {

class AppState;

using Json = nlohmann::ordered_json;
using Reply = Result<Json>;

enum class Runs { sync, task };

struct CommandInfo {
  std::string_view name;
  Runs runs;
  bool needs_state;  // false for the commands that run without AppState
};

inline constexpr std::size_t kCommandCount = 71;

// All commands in their fixed order.
std::span<const CommandInfo> command_list();
// Exact, case-sensitive lookup; nullptr for a name that is not a command.
const CommandInfo* find_command(std::string_view name);

// "Command {} not found": the answer to a name that no command handles.
std::string not_found_text(std::string_view name);
// "invalid args `{key}` for command `{command}`: {detail}"
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view detail);
// "command {command} missing required key {key}"
std::string missing_key_detail(std::string_view command, std::string_view key);

// The arguments of one call. Every reader gives the value or the full
// "invalid args" message for that key.
class Args {
 public:
  Args(std::string command, Json args) : command_(std::move(command)), args_(std::move(args)) {}

  // Required argument read by `reader` (a function Json -> Result<T> whose
  // error is the mismatch detail, see app/json_in.h).
  template <class T, class F>
  Result<T> req(std::string_view key, F&& reader) const {
    const Json* v = find(key);
    if (!v) return err(invalid_args_text(key, command_, missing_key_detail(command_, key)));
    auto r = reader(*v);
    if (!r.ok()) return err(invalid_args_text(key, command_, r.error()));
    return std::move(r).value();
  }

  // Optional argument: absent or null gives nothing.
  template <class T, class F>
  Result<std::optional<T>> opt(std::string_view key, F&& reader) const {
    const Json* v = find(key);
    if (!v || v->is_null()) return std::optional<T>{};
    auto r = reader(*v);
    if (!r.ok()) return err(invalid_args_text(key, command_, r.error()));
    return std::optional<T>(std::move(r).value());
  }

  // List of values read element by element with `elem`.
  template <class T, class F>
  Result<std::vector<T>> list(std::string_view key, F&& elem) const {
    return req<std::vector<T>>(key, [&](const Json& v) { return json_in::list<T>(v, elem); });
  }

  Result<std::string> text(std::string_view key) const { return req<std::string>(key, json_in::text); }
  Result<std::int64_t> integer(std::string_view key) const { return req<std::int64_t>(key, json_in::integer); }
  Result<bool> boolean(std::string_view key) const { return req<bool>(key, json_in::boolean); }
  // A JSON value, kept unchanged (null included); only a missing key fails.
  Result<Json> value(std::string_view key) const { return req<Json>(key, json_in::any); }
  Result<std::vector<std::string>> text_list(std::string_view key) const {
    return list<std::string>(key, json_in::text);
  }
  Result<std::optional<std::string>> opt_text(std::string_view key) const {
    return opt<std::string>(key, json_in::text);
  }
  Result<std::optional<std::int64_t>> opt_integer(std::string_view key) const {
    return opt<std::int64_t>(key, json_in::integer);
  }
  Result<std::optional<bool>> opt_boolean(std::string_view key) const { return opt<bool>(key, json_in::boolean); }

  const std::string& command() const { return command_; }
  const Json& raw() const { return args_; }

 private:
  const Json* find(std::string_view key) const;
  std::string command_;
  Json args_;
};

// One call as a handler sees it.
struct Call {
  Args args;
  std::shared_ptr<AppState> state_ptr;  // empty for commands without state

  const std::string& name() const { return args.command(); }
  AppState& state() const { return *state_ptr; }
};

using Handler = std::function<Reply(Call&)>;

class CommandTable {
 public:
  // Registers the handler of a command of the table. A name that is not in
  // the table, or one registered twice, stops the program at start: both are
  // programming errors that the command tests catch.
  void add(std::string_view name, Handler handler);

  // The handler registered for this exact name, or nullptr.
  const Handler* find(std::string_view name) const;

  // Registered command names, in table order.
  std::vector<std::string> names() const;

 private:
  std::array<Handler, kCommandCount> handlers_{};
};

// The application's own commands (settings, mailboxes, the store check).
void register_commands(CommandTable& t);

// The table the dispatcher serves. The top of the program builds it from
// every module's commands and installs it once, before the window opens;
// until then it is empty and every command is unknown.
void install_commands(CommandTable table);
const CommandTable& commands();

// Turning results into replies.
inline Reply reply(const Status& s) {
  if (!s.ok()) return s.take_err();
  return Json(nullptr);
}

template <class T>
Json to_json_value(T&& value) {
  if constexpr (std::is_constructible_v<Json, T&&>) {
    return Json(std::forward<T>(value));
  } else {
    // Records that only convert to the plain nlohmann::json.
    return Json(nlohmann::json(std::forward<T>(value)));
  }
}

template <class T>
Reply reply(Result<T> r) {
  if (!r.ok()) return r.take_err();
  return to_json_value(std::move(r).value());
}

}  // namespace app
