#pragma once
// The message protocol between the page's shim and the native side, shared
// by the desktop window and the test browser transport. A page message is
// one JSON object:
//   {"token": T, "kind": "invoke", "name": N, "args": {...}}
//   {"token": T, "kind": "dialog", "dialog": "open"|"save"|"images"|"clipboard_image", "options": {...}}
//   {"token": T, "kind": "start_view", "view": {...}}  (the window's copy of its start, shell/start_view.h)
// and every answer is {"ok": result} or {"err": "message"}, with "kind": K
// beside the message when the failure has one (kind_name in util/result.h:
// "network", "auth", …).
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "util/result.h"

namespace web {

struct PageMessage {
  enum class Kind { invoke, dialog, start_view } kind = Kind::invoke;
  std::string token;
  std::string name;  // command name, or the dialog's name
  nlohmann::ordered_json args = nlohmann::ordered_json::object();  // command arguments, dialog options or the view
};

// Longest page message accepted (attachments travel as data URLs).
inline constexpr std::size_t kMaxPageMessage = 256u << 20;
// Arrays and objects nest at most this deep in a page message (its command
// arguments included): deeper ones are refused before they are read.
inline constexpr std::size_t kMaxPageNesting = 64;

Result<PageMessage> parse_page_message(std::string_view text);

std::string reply_ok(const nlohmann::ordered_json& value);
std::string reply_err(std::string_view message, ErrKind kind = ErrKind::other);

// Runs one command through the dispatcher. `done` receives the answer text
// exactly once, on whatever thread the command finished on.
void invoke_command(const std::string& name, const nlohmann::ordered_json& args, std::function<void(std::string)> done);

// A fresh random token (hex) for one run of a transport.
std::string random_token();

// Compares without leaking the position of the first difference.
bool same_token(std::string_view a, std::string_view b);

}  // namespace web
