#pragma once
// Google Calendar API v3 on the events of the user's primary calendar. Every
// request goes through the Gmail request routine (its time limits and
// rate-limit retries); refusals become ready-to-show texts, with the markers
// "[kalendorius-leidimas]" (permission missing) and "[kalendorius-api]"
// (the API is not enabled) for the two the interface tells apart.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calendar/ics.h"
#include "gmail/client.h"
#include "util/result.h"

namespace calendar {

using nlohmann::json;

inline constexpr const char* kPermissionMarker = "[kalendorius-leidimas]";
inline constexpr const char* kApiMarker = "[kalendorius-api]";

// The primary calendar's events address ("<api>/calendars/primary/events")
// and an access token.
struct Cal {
  std::string events;
  std::string token;
};

std::string events_address(const std::string& calendar_api);

// application/x-www-form-urlencoded bytes: a space becomes "+".
std::string enc(std::string_view text);

// The answer of a 2xx status; any other status as a ready text.
Result<json> call(const Cal& cal, gmail::Method method, const std::string& address,
                  const std::optional<json>& body = std::nullopt);
// The refusal text of a non-2xx answer.
std::string refusal(int status, const json& body);

// The first event with this UID that is not cancelled, and not one
// occurrence of a series (those carry recurringEventId).
Result<std::optional<json>> find(const Cal& cal, const std::string& uid);

// The UID an invitation's own event is imported under: the invitation's, or
// for one occurrence whose series is not in the calendar, the UID and the
// occurrence's key, so that it never replaces a series of the same UID. An
// invitation without an organizer adds its own key: another one of the same
// UID is another meeting and never shares its event.
std::string series_uid(const Invite& invite);
std::string calendar_uid(const Invite& invite);
// The event an invitation stands for: the series' event; for one occurrence,
// the series' instance at its original start when the series is in the
// calendar, else the occurrence's own event. `own_id`, the event this
// program imported for the invitation earlier, is still found when it was
// imported under the invitation's bare UID.
Result<std::optional<json>> find_event(const Cal& cal, const Invite& invite, const std::string& own_id = "");
// Brings one instance of a series to the occurrence's time, text and reminders.
Status update_instance(const Cal& cal, const std::string& id, const Invite& invite, int64_t minutes);
bool is_instance(const json& event);

json reminders(int64_t minutes);
json import_body(const Invite& invite, const std::vector<std::string>& my_addresses, int64_t minutes);
// The id of the imported event.
Result<std::string> import(const Cal& cal, const Invite& invite, const std::vector<std::string>& my_addresses,
                           int64_t minutes);
Status set_reminders(const Cal& cal, const std::string& id, int64_t minutes);
Status cancel(const Cal& cal, const std::string& id);

// Sets `answer` on the user's own attendee entries of `event` and sends them
// (sendUpdates "all" when `notify`, else "none"); false when the event lists
// no own entry, and then nothing is sent.
Result<bool> respond(const Cal& cal, const json& event, const std::vector<std::string>& my_addresses,
                     const std::string& answer, bool notify);

}  // namespace calendar
