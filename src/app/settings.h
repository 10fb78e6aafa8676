#pragma once
// The settings screen's records and the settings and preference commands.
#include <optional>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/commands.h"
#include "app/snippet.h"

namespace app {

// What the settings screen reads: values and, for secrets, only whether
// each is set.
struct Settings {
  std::string google_client_id;
  bool has_google_secret = false;
  bool has_anthropic_key = false;
  bool has_openai_key = false;
  bool has_gemini_key = false;
  bool has_custom_key = false;
  std::string custom_base_url;
  std::string ai_provider;
  std::string model;
  std::string user_name;
  std::string signature;
  std::string summary_lang;
  std::string account_email;
  std::vector<Snippet> templates;
  std::vector<Snippet> signatures;
  std::string style_guide;
  bool auto_categorize = true;
  std::string signature_html;
  std::string sig_default;
};

// What the settings screen writes; optional members left out keep what is stored.
struct SettingsInput {
  std::string google_client_id;
  std::optional<std::string> google_client_secret;
  std::optional<std::string> anthropic_key;
  std::optional<std::string> openai_key;
  std::optional<std::string> gemini_key;
  std::optional<std::string> custom_key;
  std::optional<std::string> custom_base_url;
  std::string ai_provider;
  std::string model;
  std::string user_name;
  std::string signature;
  std::string summary_lang;
  std::optional<std::vector<Snippet>> templates;
  std::optional<std::vector<Snippet>> signatures;
  std::optional<std::string> style_guide;
  std::optional<bool> auto_categorize;
  std::optional<std::string> signature_html;
  std::optional<std::string> sig_default;
};

Result<SettingsInput> read_settings_input(const Json& v);

Settings get_settings(const AppState& state);
// Writes in a fixed order and stops at the first failed write.
Status save_settings(AppState& state, const SettingsInput& input);
Json get_prefs(const AppState& state);
Status save_prefs(AppState& state, const Json& prefs);

void register_settings_commands(CommandTable& t);

void to_json(Json& j, const Settings& s);

}  // namespace app
