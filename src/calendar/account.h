#pragma once
// Which Google account serves as the calendar, and its access token.
#include <optional>
#include <string>

#include "accounts/accounts.h"
#include "calendar/gcal.h"
#include "util/result.h"

namespace app {
class AppState;
}

namespace calendar {

struct CalendarAccount {
  accounts::Account account;
  std::string email;  // may be empty
};

// The active mailbox when it is a Gmail one; for an active IMAP mailbox the
// Gmail mailbox "main" when its refresh token is stored; else none.
std::optional<CalendarAccount> calendar_account(app::AppState& state);

// "Kalendoriui reikia prijungtos Gmail paskyros" without a calendar account;
// otherwise the token cache's answer.
Result<std::string> calendar_token(app::AppState& state);

// The events address of this state's endpoints with a fresh token.
Result<Cal> calendar_for(app::AppState& state);

}  // namespace calendar
