/*
 * Turns the page's JSON text into a checked PageMessage, runs commands through the app's
 * dispatcher and builds the JSON answers. Parsing copies the token into the message but does not
 * judge it; comparing it is a separate call, same_token, made by the caller. A refused message
 * comes back as an error Result, while a command's outcome reaches the caller as reply text
 * through a callback.
 */
#include "web/bridge.h"


#include <memory>

#include "app/dispatch.h"
#include "app/commands.h"
#include "util/json_strict.h"
#include "util/random.h"

namespace web {

using json = nlohmann::ordered_json;

namespace {

// Bytes that are not valid UTF-8 are replaced, since the library's default would throw while
// writing them.
std::string dump(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

}  // namespace

Result<PageMessage> parse_page_message(std::string_view text) {
  if (text.size() > kMaxPageMessage) return err("Per didelė užklausa");
  // A raw NUL would end the plain parser's reading early.
  if (!util::json_nesting_within(text, kMaxPageNesting) || text.find('\0') != std::string_view::npos)
    return err("Netinkama užklausa");
  // With exceptions off, broken JSON gives a discarded value, tested on the next line.
  json j = json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return err("Netinkama užklausa");
  PageMessage m;
  // Points into j, so the text must be copied out before j is changed; a missing or non-string
  // member gives null.
  auto str = [&](const char* key) -> const std::string* {
    auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
  };
  const std::string* token = str("token");
  const std::string* kind = str("kind");
  if (!token || !kind) return err("Netinkama užklausa");
  m.token = *token;
  if (*kind == "invoke") {
    const std::string* name = str("name");
    if (!name) return err("Netinkama užklausa");
    m.kind = PageMessage::Kind::invoke;
    m.name = *name;
    auto args = j.find("args");
    // Absent or null arguments leave the default empty object in place.
    if (args != j.end() && !args->is_null()) m.args = std::move(*args);
  } else if (*kind == "dialog") {
    const std::string* dialog = str("dialog");
    if (!dialog || (*dialog != "open" && *dialog != "save" && *dialog != "images" && *dialog != "clipboard_image"))
      return err("Netinkama užklausa");
    m.kind = PageMessage::Kind::dialog;
    m.name = *dialog;
    auto opts = j.find("options");
    if (opts != j.end() && opts->is_object()) m.args = std::move(*opts);
  } else if (*kind == "start_view") {
    auto view = j.find("view");
    if (view == j.end() || !view->is_object()) return err("Netinkama užklausa");
    m.kind = PageMessage::Kind::start_view;
    m.args = std::move(*view);
  } else {
    return err("Netinkama užklausa");
  }
  return m;
}

std::string reply_ok(const json& value) { return dump(json{{"ok", value}}); }

std::string reply_err(std::string_view message, ErrKind kind) {
  json reply{{"err", std::string(message)}};
  if (kind != ErrKind::other) reply["kind"] = kind_name(kind);
  return dump(reply);
}

void invoke_command(const std::string& name, const json& args, std::function<void(std::string)> done) {
  // Shared because both the dispatcher's callback and the not-found branch below need the same
  // function after done is moved.
  auto shared_done = std::make_shared<std::function<void(std::string)>>(std::move(done));
  bool found = app::command_dispatcher(name, args, [shared_done](Result<json> r) {
    (*shared_done)(r.ok() ? reply_ok(r.value()) : reply_err(r.error(), r.kind()));
  });
  if (!found) (*shared_done)(reply_err(app::not_found_text(name)));
}

std::string random_token() { return util::random_hex(24); }

bool same_token(std::string_view a, std::string_view b) {
  // Two empty tokens do not match, so an unset token admits nothing.
  if (a.size() != b.size() || a.empty()) return false;
  unsigned char diff = 0;
  // Differences are gathered over the full length, with no early exit.
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace web
