/*
 * Signs a mailbox in with Google. It gathers the client id and secret from their two stores and
 * stops before opening the browser if either is empty, then uses the new access token to ask the
 * profile for the address. The shorter overload only supplies the platform's link opener.
 */
#include "gmail/signin.h"

#include "app/app_state.h"
#include "app/platform_services.h"
#include "auth/login.h"
#include "gmail/client.h"
#include "secrets/secrets.h"

namespace gmail {

Result<SignIn> google_login(app::AppState& state, platform::LinkOpener& browser) {
  const std::string client_id = state.main_db()->get_setting("google_client_id").value_or("");
  const std::string client_secret = secrets::get("google_client_secret").value_or("");
  if (client_id.empty() || client_secret.empty()) return err("Nustatymuose įvesk Google Client ID ir Client Secret");
  TB_ASSIGN(auth::TokenResp tokens, auth::login(state.endpoints(), browser, client_id, client_secret));
  TB_ASSIGN(json profile, get_json(tokens.access_token, state.endpoints().gmail_api + "/profile"));
  std::string email;
  // A profile without a string address does not fail the sign-in; callers get the tokens with an
  // empty email.
  if (profile.is_object() && profile.contains("emailAddress") && profile["emailAddress"].is_string())
    email = profile["emailAddress"].get<std::string>();
  return SignIn{std::move(tokens), std::move(email)};
}

Result<SignIn> google_login(app::AppState& state) {
  auto links = app::platform_services().links;
  return google_login(state, *links);
}

}  // namespace gmail
