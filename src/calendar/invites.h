#pragma once
// Stored invitations: loading a message's invitation into its row (status,
// updates and cancellations of the same meeting, automatic adding to Google
// Calendar), putting one into the calendar, the calendar preferences and the
// record the interface receives.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "app/commands.h"
#include "calendar/ics.h"
#include "db/invite.h"
#include "db/db.h"
#include <nlohmann/json.hpp>
#include "app/cal_prefs.h"
#include "util/result.h"

namespace app {
class AppState;
}

namespace calendar {

using app::cal_prefs;
using app::CalPrefs;

struct Loaded {
  db::InviteRow row;
  std::optional<Invite> invite;  // absent when the attachment is not readable
};

// The clock of the automatic adding; tests replace it.
using NowMs = std::function<int64_t()>;
int64_t now_ms();

// Evaluates a message's invitation once and stores its row; a stored row is
// returned as it stands.
Result<Loaded> load_invite(app::AppState& state, const std::string& message_id, bool automatic,
                           const NowMs& now = now_ms);

// Puts the meeting into Google Calendar (import, or adopting an event that
// stands there already); the outcome goes into the row's gcal_id, imported
// and error. Never fails and stores nothing.
void put_in_calendar(app::AppState& state, db::InviteRow& row, const Invite& invite);

// Whether a Google Calendar event is an instance of the invitation's series
// that this program imported (then it is the program's own copy: Google
// tells the organizer nothing about it).
bool own_instance(db::Db& store, const Invite& invite, const std::string& message_id, const nlohmann::json& event);

// The record the interface receives.
app::Json invite_view(app::AppState& state, const db::InviteRow& row, const std::optional<Invite>& invite);

// The first `n` characters (code points) of a text.
std::string first_chars(const std::string& text, size_t n);

}  // namespace calendar
