#pragma once
// Answering an invitation: the answer in Google Calendar, and the iTIP
// REPLY to the organizer unless Google has told them already.
#include <string>

#include "app/commands.h"
#include "util/result.h"

namespace app {
class AppState;
}

namespace calendar {

// `response`: "accepted", "declined" or "tentative".
Result<app::Json> respond_invite(app::AppState& state, const std::string& message_id, const std::string& response);

}  // namespace calendar
