// The calendar commands.
#include "calendar/commands.h"

#include "app/app_state.h"
#include "app/commands.h"
#include "calendar/invites.h"
#include "calendar/respond.h"
#include "calendar/status.h"

namespace calendar {

namespace {

using app::Call;
using app::Reply;

}  // namespace

// Each handler returns early with the error when an argument is missing or a step inside TB_ASSIGN
// fails.
void register_commands(app::CommandTable& t) {
  t.add("invite_for", [](Call& c) -> Reply {
    TB_ASSIGN(auto message_id, c.args.text("messageId"));
    TB_ASSIGN(auto loaded, load_invite(c.state(), message_id, true));
    const std::string& m = loaded.row.method;
    // These methods, and a row without one, answer with JSON null instead of a view.
    if (m.empty() || m == "COUNTER" || m == "REFRESH" || m == "REPLY") return app::Json(nullptr);
    return invite_view(c.state(), loaded.row, loaded.invite);
  });
  t.add("add_invite_to_calendar", [](Call& c) -> Reply {
    TB_ASSIGN(auto message_id, c.args.text("messageId"));
    TB_ASSIGN(auto loaded, load_invite(c.state(), message_id, false));
    // invite_for hands an absent invite on to invite_view, but here its fields are needed, so
    // absence is an error.
    if (!loaded.invite) return err("Nepavyko perskaityti kvietimo");
    put_in_calendar(c.state(), loaded.row, *loaded.invite);
    // The row is saved after the calendar step and before the view is built; a failed save returns
    // its error in place of the view.
    TB_TRY(c.state().db()->save_invite(loaded.row));
    return invite_view(c.state(), loaded.row, loaded.invite);
  });
  t.add("respond_invite", [](Call& c) -> Reply {
    TB_ASSIGN(auto message_id, c.args.text("messageId"));
    TB_ASSIGN(auto response, c.args.text("response"));
    // The response text is passed on as given, without a check here.
    return respond_invite(c.state(), message_id, response);
  });
  t.add("calendar_status", [](Call& c) -> Reply { return status_json(calendar_status(c.state())); });
  t.add("calendar_login", [](Call& c) -> Reply { return app::reply(calendar_login(c.state())); });
}

}  // namespace calendar
