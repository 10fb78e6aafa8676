/*
 * Finds, imports, changes and answers events in a Google calendar on behalf of invitations.
 * Requests pass through call, which returns the body of a 2xx answer and lets refusal word the
 * rest. Events are matched by UID: import_body stores an event under calendar_uid, and find_event
 * searches by the same keys, going through a series' instances for a single occurrence. The id of
 * a found or imported event is what update_instance, set_reminders and cancel need, while respond
 * takes the event's JSON. No state is kept between calls.
 */
#include "calendar/gcal.h"

#include "calendar/prop.h"
#include "util/text.h"
#include "platform/http_text.h"
#include "util/fmt.h"

namespace calendar {

namespace {

// Compares without regard to ASCII case, since the same mailbox may be written differently in an
// invitation and in the settings.
bool is_mine(const std::string& address, const std::vector<std::string>& mine) {
  for (const auto& m : mine)
    if (util::text::iequals_ascii(m, address)) return true;
  return false;
}

// The user's own entry is "needsAction" even if the invitation says ACCEPTED; the user's answer is
// set separately by respond. For others, a value outside the three known ones, such as DELEGATED,
// also becomes "needsAction".
std::string response_status(const Attendee& a, const std::vector<std::string>& mine) {
  if (is_mine(a.email, mine)) return "needsAction";
  if (a.partstat == "ACCEPTED") return "accepted";
  if (a.partstat == "DECLINED") return "declined";
  if (a.partstat == "TENTATIVE") return "tentative";
  return "needsAction";
}

}  // namespace

std::string events_address(const std::string& calendar_api) { return calendar_api + "/calendars/primary/events"; }

std::string enc(std::string_view text) { return http::form_escape(text); }

std::string refusal(int status, const json& body) {
  std::string message = "nežinoma";
  if (body.is_object())
    if (auto e = body.find("error"); e != body.end() && e->is_object())
      if (auto m = e->find("message"); m != e->end() && m->is_string()) message = m->get<std::string>();
  // The whole body is searched as text because Google's reason codes can sit outside
  // error.message. The replace handler keeps dump from throwing on invalid UTF-8.
  const std::string text = body.dump(-1, ' ', false, json::error_handler_t::replace);
  if (status == 403) {
    if (contains(text, "SERVICE_DISABLED") || contains(message, "has not been used") || contains(message, "is disabled"))
      return util::fmt("{} Google Cloud projekte neįjungtas Google Calendar API. {}", kApiMarker, message);
    // The search is case-sensitive, so the upper-case code needs its own test. A 403 that matches
    // neither group, a rate limit for example, falls through to the general text.
    if (contains(text, "insufficient") || contains(text, "ACCESS_TOKEN_SCOPE_INSUFFICIENT"))
      return util::fmt("{} Reikia leisti programai naudoti Google Calendar", kPermissionMarker);
  }
  const char* phrase = http::reason_phrase(status);
  return util::fmt("Google Calendar klaida ({} {}): {}", status, phrase ? phrase : "<unknown status code>", message);
}

// A failure of the request itself returns from TB_ASSIGN with its own error and does not reach
// refusal.
Result<json> call(const Cal& cal, gmail::Method method, const std::string& address, const std::optional<json>& body) {
  TB_ASSIGN(auto reply, gmail::request(cal.token, method, address, body));
  if (reply.status >= 200 && reply.status <= 299) return reply.body;
  return err(refusal(reply.status, reply.body));
}

Result<std::optional<json>> find(const Cal& cal, const std::string& uid) {
  // The instances of a series share its iCalUID, so the answer can mix them with the series, and
  // the loop has to pass over them. At most five events are looked at.
  TB_ASSIGN(auto answer,
            call(cal, gmail::Method::Get, cal.events + "?iCalUID=" + enc(uid) + "&showDeleted=false&maxResults=5"));
  if (answer.is_object())
    if (auto items = answer.find("items"); items != answer.end() && items->is_array())
      for (const auto& item : *items) {
        auto st = item.is_object() ? item.find("status") : item.end();
        bool cancelled = item.is_object() && st != item.end() && st->is_string() && *st == "cancelled";
        if (!cancelled && !is_instance(item)) return std::optional<json>(item);
      }
  return std::optional<json>();
}

bool is_instance(const json& event) {
  // contains comes first because operator[] on a const json must not be used with a missing key.
  return event.is_object() && event.contains("recurringEventId") && event["recurringEventId"].is_string();
}

// With uid "abc" and own key "k1" this gives "abc-k1"; without an own key, "abc".
std::string series_uid(const Invite& invite) {
  return invite.own_key.empty() ? invite.uid : invite.uid + "-" + invite.own_key;
}

// Adds the occurrence's key for a single occurrence: "abc-k1" and key "K" give "abc-k1-K".
// import_body and find_keyed must both use this form, or an imported occurrence would not be found
// again.
std::string calendar_uid(const Invite& invite) {
  return invite.recurrence_id ? series_uid(invite) + "-" + invite.occurrence_key() : series_uid(invite);
}

namespace {

// Google's form of an instance's original start.
std::string original_start(const When& when) {
  if (when.all_day()) return When::google(when)["date"].get<std::string>();
  date::sys_time<std::chrono::milliseconds> instant{std::chrono::milliseconds{When::to_ms(when)}};
  // UTC, cut to whole seconds: "%S" on a millisecond time would print a fraction, so 1500 ms after
  // the epoch ends in ":01Z" and not ":01.500Z".
  return date::format("%Y-%m-%dT%H:%M:%SZ", std::chrono::floor<std::chrono::seconds>(instant));
}

bool has_recurrence(const json& event) {
  return event.is_object() && event.contains("recurrence") && event["recurrence"].is_array() &&
         !event["recurrence"].empty();
}

// For an occurrence the series is looked up first. If that event is missing or does not repeat,
// the occurrence's own event is searched under calendar_uid; if it repeats, its instances alone
// decide, and no match there means none.
Result<std::optional<json>> find_keyed(const Cal& cal, const Invite& invite) {
  if (!invite.recurrence_id) return find(cal, series_uid(invite));
  TB_ASSIGN(auto series, find(cal, series_uid(invite)));
  if (!series || !has_recurrence(*series) || !(*series)["id"].is_string()) return find(cal, calendar_uid(invite));
  TB_ASSIGN(auto answer, call(cal, gmail::Method::Get,
                              cal.events + "/" + enc((*series)["id"].get<std::string>()) +
                                  "/instances?originalStart=" + enc(original_start(*invite.recurrence_id)) +
                                  "&showDeleted=false&maxResults=5"));
  if (answer.is_object())
    if (auto items = answer.find("items"); items != answer.end() && items->is_array())
      for (const auto& item : *items)
        if (item.is_object() && item.contains("id") && item["id"].is_string()) return std::optional<json>(item);
  return std::optional<json>();
}

}  // namespace

Result<std::optional<json>> find_event(const Cal& cal, const Invite& invite, const std::string& own_id) {
  TB_ASSIGN(auto found, find_keyed(cal, invite));
  // Without an own key the second search would repeat the first, and without own_id its result
  // could not be confirmed.
  if (found || invite.own_key.empty() || own_id.empty()) return found;
  Invite bare = invite;
  bare.own_key.clear();
  TB_ASSIGN(auto earlier, find_keyed(cal, bare));
  // Another meeting may use the same bare UID, so the event is accepted only if its id is the one
  // imported earlier.
  if (earlier && (*earlier)["id"].is_string() && (*earlier)["id"].get<std::string>() == own_id) return earlier;
  return std::optional<json>();
}

Status update_instance(const Cal& cal, const std::string& id, const Invite& invite, int64_t minutes) {
  // PATCH leaves members that are not sent as they are, so the instance keeps its attendees and
  // description.
  json body = {{"summary", invite.summary},
               {"location", invite.location},
               {"start", When::google(invite.start)},
               {"end", When::google(invite.end)},
               {"reminders", reminders(minutes)}};
  TB_TRY(call(cal, gmail::Method::Patch, cal.events + "/" + enc(id), body));
  return ok();
}

// A negative value leaves the list empty, and with useDefault false the event then has no reminder
// at all. 0 gives a popup at the start, 10 one ten minutes before.
json reminders(int64_t minutes) {
  json overrides = json::array();
  if (minutes >= 0) overrides.push_back({{"method", "popup"}, {"minutes", minutes}});
  return {{"useDefault", false}, {"overrides", overrides}};
}

json import_body(const Invite& invite, const std::vector<std::string>& my_addresses, int64_t minutes) {
  json attendees = json::array();
  for (const auto& a : invite.attendees) {
    json o = {{"email", a.email}, {"responseStatus", response_status(a, my_addresses)}};
    if (!a.name.empty()) o["displayName"] = a.name;
    attendees.push_back(std::move(o));
  }
  json body = {{"iCalUID", calendar_uid(invite)},
               {"summary", invite.summary},
               {"description", invite.description},
               {"location", invite.location},
               {"start", When::google(invite.start)},
               {"end", When::google(invite.end)},
               {"sequence", invite.sequence},
               {"reminders", reminders(minutes)},
               {"attendees", attendees}};
  // Organizer and recurrence are left out when empty, so the request carries no blank organizer
  // and no empty rule list.
  if (!invite.organizer.empty())
    body["organizer"] = {{"email", invite.organizer}, {"displayName", invite.organizer_name}};
  if (!invite.recurrence.empty()) body["recurrence"] = invite.recurrence;
  return body;
}

Result<std::string> import(const Cal& cal, const Invite& invite, const std::vector<std::string>& my_addresses,
                           int64_t minutes) {
  TB_ASSIGN(auto answer, call(cal, gmail::Method::Post, cal.events + "/import", import_body(invite, my_addresses, minutes)));
  // A 2xx answer without a string id counts as a failure, since the event could not be addressed
  // afterwards.
  if (answer.is_object() && answer.contains("id") && answer["id"].is_string()) return answer["id"].get<std::string>();
  return err("Google Calendar negrąžino įvykio ID");
}

Status set_reminders(const Cal& cal, const std::string& id, int64_t minutes) {
  TB_TRY(call(cal, gmail::Method::Patch, cal.events + "/" + enc(id), json{{"reminders", reminders(minutes)}}));
  return ok();
}

Status cancel(const Cal& cal, const std::string& id) {
  // sendUpdates=none deletes the event without Google mailing the guests.
  TB_TRY(call(cal, gmail::Method::Delete, cal.events + "/" + enc(id) + "?sendUpdates=none"));
  return ok();
}

Result<bool> respond(const Cal& cal, const json& event, const std::vector<std::string>& my_addresses,
                     const std::string& answer, bool notify) {
  if (!event.is_object() || !event.contains("id") || !event["id"].is_string()) return err("Nėra įvykio ID");
  // A copy of the full list, because PATCH replaces an array as a whole: sending just the user's
  // entry would remove the other guests.
  json attendees = event.contains("attendees") && event["attendees"].is_array() ? event["attendees"] : json::array();
  bool changed = false;
  for (auto& a : attendees) {
    if (!a.is_object()) continue;
    bool self = a.contains("self") && a["self"].is_boolean() && a["self"].get<bool>();
    // Google's self flag marks the calendar owner's entry; the address test also catches an
    // invitation sent to another of the user's addresses. Each matching entry gets the answer.
    bool own = self || (a.contains("email") && a["email"].is_string() && is_mine(a["email"].get<std::string>(), my_addresses));
    if (!own) continue;
    a["responseStatus"] = answer;
    changed = true;
  }
  // False means there was no own entry to answer for, unlike the error above for an event without
  // an id.
  if (!changed) return false;
  TB_TRY(call(cal, gmail::Method::Patch,
              util::fmt("{}/{}?sendUpdates={}", cal.events, enc(event["id"].get<std::string>()), notify ? "all" : "none"),
              json{{"attendees", attendees}}));
  return true;
}

}  // namespace calendar
