#include "calendar/respond.h"

#include <algorithm>

#include "app/app_state.h"
#include "calendar/account.h"
#include "calendar/gcal.h"
#include "calendar/invites.h"
#include "calendar/reply.h"
#include "mail/mailbox.h"
#include "mime/outgoing.h"

namespace calendar {

namespace {

std::string event_id(const json& event) {
  if (event.is_object() && event.contains("id") && event["id"].is_string()) return event["id"].get<std::string>();
  return "";
}

// The calendar side; gives whether Google notified the organizer. Changes
// gcal_id and imported of the row as it goes.
Result<bool> answer_in_calendar(app::AppState& state, db::InviteRow& row, const Invite& invite,
                                const std::vector<std::string>& mine, const std::string& response, int64_t minutes) {
  TB_ASSIGN(auto cal, calendar_for(state));
  TB_ASSIGN(auto found, find_event(cal, invite, row.imported ? row.gcal_id : ""));
  if (!found) {
    if (response == "declined") return false;
    TB_ASSIGN(auto id, import(cal, invite, mine, minutes));
    row.gcal_id = id;
    row.imported = true;
    TB_ASSIGN(found, find_event(cal, invite));
    if (!found) return false;
  }
  std::string id = event_id(*found);
  // The program's own copy (its import, or an instance of its imported
  // series) tells the organizer nothing: the reply mail does.
  const bool own = (row.imported && row.gcal_id == id) || own_instance(*state.db(), invite, row.message_id, *found);
  bool notify = !own;
  row.gcal_id = id;
  row.imported = own;
  TB_ASSIGN(bool changed, respond(cal, *found, mine, response, notify));
  return changed && notify;
}

Status send_reply(app::AppState& state, const std::string& message_id, const Invite& invite,
                  const std::string& response) {
  TB_ASSIGN(auto message, state.db()->get(message_id));
  if (!message) return err("Laiškas nerastas");
  auto box = mail::mailbox_of(state);
  TB_ASSIGN(auto from, box->sender());
  auto headers = from.headers;
  for (auto& h : mime::reply_headers(message->message_id_header, message->references)) headers.push_back(std::move(h));
  std::string mime = reply_mime(invite, from.email, state.setting("user_name"), response, headers);
  return box->send_built(std::move(mime), organizer_address(invite), message->thread_id);
}

}  // namespace

Result<app::Json> respond_invite(app::AppState& state, const std::string& message_id, const std::string& response) {
  if (response != "accepted" && response != "declined" && response != "tentative") return err("Neteisingas atsakymas");
  TB_ASSIGN(auto loaded, load_invite(state, message_id, false));
  if (!loaded.invite) return err("Nepavyko perskaityti kvietimo");
  db::InviteRow& row = loaded.row;
  const Invite& invite = *loaded.invite;
  const auto mine = app::my_emails(state);
  const int64_t minutes = cal_prefs(state).reminder_minutes;

  // Without any Gmail account there is no calendar to answer in: the answer
  // goes by mail only, and that is no failure.
  Result<bool> notified = false;
  if (calendar_account(state)) notified = answer_in_calendar(state, row, invite, mine, response, minutes);
  row.error = notified ? "" : first_chars(notified.error(), 300);

  const bool organizer_is_me = std::find(mine.begin(), mine.end(), invite.organizer) != mine.end();
  if (!(notified && *notified) && !invite.organizer.empty() && !organizer_is_me) {
    Status sent = send_reply(state, message_id, invite, response);
    if (!sent) {
      // Google Calendar may have been changed already: keep which event is
      // the program's own copy, but not the answer.
      (void)state.db()->save_invite(row);
      return sent.take_err();
    }
  }
  row.status = response;
  TB_TRY(state.db()->save_invite(row));
  return invite_view(state, row, invite);
}

}  // namespace calendar
