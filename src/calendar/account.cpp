/*
 * Picks the Gmail account that serves as the calendar and joins its access token with the events
 * address. calendar_for calls calendar_token, which calls calendar_account, and an error at either
 * step ends the chain.
 */
#include "calendar/account.h"

#include "app/app_state.h"
#include "secrets/secrets.h"

namespace calendar {

std::optional<CalendarAccount> calendar_account(app::AppState& state) {
  accounts::Account active = state.account();
  if (active.kind == accounts::Kind::Gmail) return CalendarAccount{active, state.setting("account_email")};
  auto main = state.read_accounts([](const accounts::Store& s) -> std::optional<accounts::Account> {
    // Copied inside the callback, so no pointer into the account store outlives it.
    if (const auto* a = s.get("main")) return *a;
    return std::nullopt;
  });
  if (!main || main->kind != accounts::Kind::Gmail || !secrets::get(main->secret_key())) return std::nullopt;
  return CalendarAccount{*main, state.main_db()->get_setting("account_email").value_or("")};
}

Result<std::string> calendar_token(app::AppState& state) {
  auto account = calendar_account(state);
  if (!account) return err("Kalendoriui reikia prijungtos Gmail paskyros");
  // The client id and secret come from the main database and one shared secret whichever account
  // was chosen; a missing one is passed on as empty text.
  std::string client_id = state.main_db()->get_setting("google_client_id").value_or("");
  std::string client_secret = secrets::get("google_client_secret").value_or("");
  return state.auth().access_token(client_id, client_secret, account->account.secret_key());
}

Result<Cal> calendar_for(app::AppState& state) {
  TB_ASSIGN(auto token, calendar_token(state));
  // Cal holds a copy of the token and does not renew it, so build a new one for each operation.
  return Cal{events_address(state.endpoints().calendar_api), std::move(token)};
}

}  // namespace calendar
