/*
 * Moves the settings screen's record between JSON, the setting stores and the secrets layer. A
 * save is first read whole into a SettingsInput, then written value by value; get_settings gathers
 * the values again, fills in defaults and reports each secret only as present or not. Some values
 * go through the main store directly, others through AppState's own setting and set. Preferences
 * are kept apart from all this, as one JSON text under a single key.
 */
#include "app/settings.h"

#include "util/text.h"
#include "secrets/secrets.h"

namespace app {
namespace {

// A secret stored as empty text counts as not set, just like a missing one.
bool has_secret(const char* key) {
  auto v = secrets::get(key);
  return v && !v->empty();
}

std::string main_value(const AppState& state, const char* key) {
  return state.main_db()->get_setting(key).value_or("");
}

// A missing or blank value is a success that writes nothing, so a key field left empty on the
// screen keeps the stored key. It also means that a secret cannot be removed this way. A value
// such as " abc " is stored as "abc".
Status save_secret(const std::optional<std::string>& value, const char* key) {
  if (!value) return ok();
  std::string v(util::text::trim(*value));
  if (v.empty()) return ok();
  return secrets::set(key, v);
}

}  // namespace

// The first member that cannot be read ends the reading with its error, so the caller gets either
// a complete record or none. The names here are those of the page's JSON; some secrets are stored
// under other names, as anthropic_key is under "anthropic_api_key".
Result<SettingsInput> read_settings_input(const Json& v) {
  TB_ASSIGN(auto o, json_in::Object::of(v));
  SettingsInput in;
  TB_ASSIGN(in.google_client_id, o.text("google_client_id"));
  TB_ASSIGN(in.google_client_secret, o.opt_text("google_client_secret"));
  TB_ASSIGN(in.anthropic_key, o.opt_text("anthropic_key"));
  TB_ASSIGN(in.openai_key, o.opt_text("openai_key"));
  TB_ASSIGN(in.gemini_key, o.opt_text("gemini_key"));
  TB_ASSIGN(in.custom_key, o.opt_text("custom_key"));
  TB_ASSIGN(in.custom_base_url, o.opt_text("custom_base_url"));
  TB_ASSIGN(in.ai_provider, o.text("ai_provider"));
  TB_ASSIGN(in.model, o.text("model"));
  TB_ASSIGN(in.user_name, o.text("user_name"));
  TB_ASSIGN(in.signature, o.text("signature"));
  TB_ASSIGN(in.summary_lang, o.text("summary_lang"));
  TB_ASSIGN(in.templates, o.opt<std::vector<Snippet>>("templates", read_snippets));
  TB_ASSIGN(in.signatures, o.opt<std::vector<Snippet>>("signatures", read_snippets));
  TB_ASSIGN(in.style_guide, o.opt_text("style_guide"));
  TB_ASSIGN(in.auto_categorize, o.opt_boolean("auto_categorize"));
  TB_ASSIGN(in.signature_html, o.opt_text("signature_html"));
  TB_ASSIGN(in.sig_default, o.opt_text("sig_default"));
  return in;
}

Settings get_settings(const AppState& state) {
  Settings s;
  s.google_client_id = main_value(state, "google_client_id");
  s.has_google_secret = has_secret("google_client_secret");
  s.has_anthropic_key = has_secret("anthropic_api_key");
  s.has_openai_key = has_secret("openai_api_key");
  s.has_gemini_key = has_secret("gemini_api_key");
  s.has_custom_key = has_secret("custom_ai_key");
  s.custom_base_url = main_value(state, "custom_base_url");
  s.ai_provider = state.setting("ai_provider");
  if (s.ai_provider.empty()) s.ai_provider = "api";
  s.model = state.model();
  s.user_name = main_value(state, "user_name");
  s.signature = main_value(state, "signature");
  s.summary_lang = state.setting("summary_lang");
  if (s.summary_lang.empty()) s.summary_lang = "lietuvių";
  s.account_email = state.setting("account_email");
  // Stored text that is missing or is not a readable snippet list gives an empty list, not an
  // error.
  s.templates = parse_snippets(main_value(state, "templates")).value_or(std::vector<Snippet>{});
  SignatureList sl = state.signature_list();
  s.signatures = sl.list;
  s.style_guide = state.setting("style_guide");
  // Only a stored "0" turns this off; a value never saved reads as empty text and so counts as on.
  s.auto_categorize = main_value(state, "auto_categorize") != "0";
  // signature_html is taken from the list and not from the setting of that name. The first entry
  // with the default name wins if names repeat, and without a match it stays empty.
  for (const auto& sig : sl.list)
    if (sig.name == sl.default_name) {
      s.signature_html = sig.body;
      break;
    }
  s.sig_default = sl.default_name;
  return s;
}

// Each write stands by itself and nothing here takes back earlier ones: if storing a secret fails,
// the plain settings written before it stay changed.
Status save_settings(AppState& state, const SettingsInput& in) {
  const db::DbPtr& main = state.main_db();
  TB_TRY(main->set_setting("google_client_id", std::string(util::text::trim(in.google_client_id))));
  TB_TRY(state.set("ai_provider", std::string(util::text::trim(in.ai_provider))));
  TB_TRY(main->set_setting("model", std::string(util::text::trim(in.model))));
  TB_TRY(main->set_setting("user_name", std::string(util::text::trim(in.user_name))));
  // Stored untrimmed, unlike the one-line values around it, so its own spaces and line breaks
  // survive.
  TB_TRY(state.set("signature", in.signature));
  TB_TRY(state.set("summary_lang", std::string(util::text::trim(in.summary_lang))));
  if (in.templates) TB_TRY(state.set("templates", snippets_text(*in.templates)));
  if (in.signatures) TB_TRY(state.set("signatures", snippets_text(*in.signatures)));
  if (in.auto_categorize) TB_TRY(state.set("auto_categorize", *in.auto_categorize ? "1" : "0"));
  if (in.style_guide) TB_TRY(state.set("style_guide", *in.style_guide));
  if (in.signature_html) TB_TRY(state.set("signature_html", std::string(util::text::trim(*in.signature_html))));
  // Comes after the signature_html write on purpose of order: when the input has both, the text
  // written just above is emptied again and the default name decides. The name is not trimmed, as
  // the names in the list are not either.
  if (in.sig_default) {
    TB_TRY(state.set("sig_default", *in.sig_default));
    TB_TRY(state.set("signature_html", ""));
  }
  TB_TRY(save_secret(in.google_client_secret, "google_client_secret"));
  TB_TRY(save_secret(in.anthropic_key, "anthropic_api_key"));
  TB_TRY(save_secret(in.openai_key, "openai_api_key"));
  TB_TRY(save_secret(in.gemini_key, "gemini_api_key"));
  TB_TRY(save_secret(in.custom_key, "custom_ai_key"));
  // Unlike the secrets, a blank address that is present is written as empty text, so this value
  // can be cleared.
  if (in.custom_base_url) TB_TRY(state.set("custom_base_url", std::string(util::text::trim(*in.custom_base_url))));
  return ok();
}

Json get_prefs(const AppState& state) {
  std::string text = main_value(state, "prefs");
  // A setting never saved reads as empty text, which is not valid JSON, so it ends in the empty
  // object below. Valid JSON of another kind, such as an array, is returned as it is.
  Json v = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (v.is_discarded()) return Json::object();
  return v;
}

Status save_prefs(AppState& state, const Json& prefs) {
  // The replace handler puts U+FFFD in place of invalid UTF-8; with the library's default handler
  // dump would throw.
  return state.main_db()->set_setting("prefs", prefs.dump(-1, ' ', false, Json::error_handler_t::replace));
}

void to_json(Json& j, const Settings& s) {
  j = Json::object();
  j["google_client_id"] = s.google_client_id;
  j["has_google_secret"] = s.has_google_secret;
  j["has_anthropic_key"] = s.has_anthropic_key;
  j["has_openai_key"] = s.has_openai_key;
  j["has_gemini_key"] = s.has_gemini_key;
  j["has_custom_key"] = s.has_custom_key;
  j["custom_base_url"] = s.custom_base_url;
  j["ai_provider"] = s.ai_provider;
  j["model"] = s.model;
  j["user_name"] = s.user_name;
  j["signature"] = s.signature;
  j["summary_lang"] = s.summary_lang;
  j["account_email"] = s.account_email;
  j["templates"] = s.templates;
  j["signatures"] = s.signatures;
  j["style_guide"] = s.style_guide;
  j["auto_categorize"] = s.auto_categorize;
  j["signature_html"] = s.signature_html;
  j["sig_default"] = s.sig_default;
}

void register_settings_commands(CommandTable& t) {
  t.add("get_settings", [](Call& c) -> Reply { return Json(get_settings(c.state())); });
  t.add("save_settings", [](Call& c) -> Reply {
    // The whole input is read before the first write, so a malformed member leaves the settings
    // untouched.
    TB_ASSIGN(auto input, c.args.req<SettingsInput>("input", read_settings_input));
    return reply(save_settings(c.state(), input));
  });
  t.add("get_prefs", [](Call& c) -> Reply { return get_prefs(c.state()); });
  t.add("save_prefs", [](Call& c) -> Reply {
    TB_ASSIGN(auto prefs, c.args.value("prefs"));
    return reply(save_prefs(c.state(), prefs));
  });
}

}  // namespace app
