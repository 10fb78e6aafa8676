// The calendar commands, and the invitation loader and preferences that the
// background jobs use.
#include "app/app_state.h"
#include "app/commands.h"
#include "calendar/hooks.h"
#include "calendar/invites.h"
#include "calendar/respond.h"
#include "calendar/status.h"
#include "sync/hooks.h"

namespace calendar {

void install_hooks() {
  mailsync::set_invite_loader([](app::AppState& state, const std::string& message_id) -> Status {
    TB_TRY(load_invite(state, message_id, true));
    return ok();
  });
  mailsync::set_cal_prefs_reader([](app::AppState& state) {
    CalPrefs p = cal_prefs(state);
    return mailsync::CalPrefs{p.calendar_auto, p.reminder_minutes};
  });
}

namespace {

using app::Call;
using app::Reply;

}  // namespace

void register_commands(app::CommandTable& t) {
  t.add("invite_for", [](Call& c) -> Reply {
    TB_ASSIGN(auto message_id, c.args.text("messageId"));
    TB_ASSIGN(auto loaded, load_invite(c.state(), message_id, true));
    const std::string& m = loaded.row.method;
    if (m.empty() || m == "COUNTER" || m == "REFRESH" || m == "REPLY") return app::Json(nullptr);
    return invite_view(c.state(), loaded.row, loaded.invite);
  });
  t.add("add_invite_to_calendar", [](Call& c) -> Reply {
    TB_ASSIGN(auto message_id, c.args.text("messageId"));
    TB_ASSIGN(auto loaded, load_invite(c.state(), message_id, false));
    if (!loaded.invite) return err("Nepavyko perskaityti kvietimo");
    put_in_calendar(c.state(), loaded.row, *loaded.invite);
    TB_TRY(c.state().db()->save_invite(loaded.row));
    return invite_view(c.state(), loaded.row, loaded.invite);
  });
  t.add("respond_invite", [](Call& c) -> Reply {
    TB_ASSIGN(auto message_id, c.args.text("messageId"));
    TB_ASSIGN(auto response, c.args.text("response"));
    return respond_invite(c.state(), message_id, response);
  });
  t.add("calendar_status", [](Call& c) -> Reply { return status_json(calendar_status(c.state())); });
  t.add("calendar_login", [](Call& c) -> Reply { return app::reply(calendar_login(c.state())); });
}

}  // namespace calendar
