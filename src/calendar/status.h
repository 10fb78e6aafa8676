#pragma once
// Whether Google Calendar can be used, and signing in again to allow it.
#include <string>

#include "app/commands.h"
#include "platform/opener.h"
#include "util/result.h"

namespace app {
class AppState;
}

namespace calendar {

inline constexpr const char* kProbeUid = "tarnbell-busenos-patikra";

struct CalStatus {
  std::string state;  // "ok", "permission", "api", "error", "no_account"
  std::string email;
  std::string message;
};
app::Json status_json(const CalStatus& s);

// One harmless lookup, sorted into a state; never an error.
CalStatus calendar_status(app::AppState& state);

// Signs in again through `browser` and keeps the tokens for the calendar's
// mailbox; the signed-in address.
Result<std::string> calendar_login(app::AppState& state, platform::LinkOpener& browser);
Result<std::string> calendar_login(app::AppState& state);

}  // namespace calendar
