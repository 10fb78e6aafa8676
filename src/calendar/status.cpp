/*
 * Probes whether the calendar answers and stores fresh tokens after a new sign-in. calendar_status
 * makes one lookup and sorts its error text by the markers found in it; both calendar_login forms
 * find the account first, then hand the sign-in result to keep. Tokens are stored only when the
 * signed-in address fits that account.
 */
#include "calendar/status.h"

#include "app/app_state.h"
#include "calendar/account.h"
#include "calendar/gcal.h"
#include "calendar/invites.h"
#include "calendar/prop.h"
#include "gmail/signin.h"
#include "util/text.h"
#include "secrets/secrets.h"
#include "util/fmt.h"

namespace calendar {

namespace {

// Takes the sign-in as a Result, so a failed one is passed on before anything is stored. An
// account without an address accepts whichever address signed in.
Result<std::string> keep(app::AppState& state, const CalendarAccount& account, Result<gmail::SignIn> signed_in) {
  TB_ASSIGN(auto signin, std::move(signed_in));
  if (!account.email.empty() && !util::text::iequals_ascii(account.email, signin.email))
    return err(util::fmt("Prisijunk kaip {} (prisijungta kaip {})", account.email, signin.email));
  const std::string key = account.account.secret_key();
  // When no refresh token came, the stored secret is left alone. A failed write returns here,
  // before the tokens reach the auth state.
  if (signin.tokens.refresh_token) TB_TRY(secrets::set(key, *signin.tokens.refresh_token));
  state.auth().store(key, signin.tokens);
  return signin.email;
}

}  // namespace

app::Json status_json(const CalStatus& s) {
  app::Json j = app::Json::object();
  j["state"] = s.state;
  j["email"] = s.email;
  j["message"] = s.message;
  return j;
}

CalStatus calendar_status(app::AppState& state) {
  auto account = calendar_account(state);
  if (!account) return {"no_account", "", "Reikia prijungtos Gmail dėžutės"};
  Status probe = [&]() -> Status {
    auto cal = calendar_for(state);
    // Failing to get a calendar at all is given the permission marker, so it is sorted below as
    // "permission".
    if (!cal) return err(std::string(kPermissionMarker) + " " + cal.error());
    // Only the success of the call counts; whether an event was found makes no difference.
    TB_TRY(find(*cal, kProbeUid));
    return ok();
  }();
  if (probe) return {"ok", account->email, ""};
  const std::string& e = probe.error();
  // Tested before the API marker, so an error carrying both is reported as "permission".
  if (contains(e, kPermissionMarker)) return {"permission", account->email, ""};
  if (contains(e, kApiMarker)) return {"api", account->email, std::string(util::text::trim(util::text::replace_all(e, kApiMarker, "")))};
  return {"error", account->email, first_chars(e, 300)};
}

Result<std::string> calendar_login(app::AppState& state, platform::LinkOpener& browser) {
  auto account = calendar_account(state);
  // Checked before google_login is called, so no sign-in starts without an account to keep it for.
  if (!account) return err("Kalendoriui reikia prijungtos Gmail paskyros");
  return keep(state, *account, gmail::google_login(state, browser));
}

Result<std::string> calendar_login(app::AppState& state) {
  auto account = calendar_account(state);
  if (!account) return err("Kalendoriui reikia prijungtos Gmail paskyros");
  return keep(state, *account, gmail::google_login(state));
}

}  // namespace calendar
