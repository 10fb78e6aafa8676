#pragma once
// One stored calendar invitation, one row of `invites`.
#include <cstdint>
#include <string>

namespace db {

struct InviteRow {
  std::string message_id;
  std::string uid;
  std::string method;
  std::string summary;
  std::string location;
  std::string organizer;
  int64_t start_ms = 0;
  int64_t end_ms = 0;
  bool all_day = false;
  std::string status;  // needsAction, accepted, declined, tentative, cancelled, superseded
  std::string gcal_id;
  bool imported = false;
  std::string error;
  std::string ics;  // the whole iCalendar text; not part of the JSON form
  int64_t internal_date = 0;
  bool reminded = false;
  // An occurrence of a series (its original start, in ms) is a meeting of its
  // own; empty for the series itself. Not part of the JSON form.
  std::string recurrence_id;

  bool operator==(const InviteRow&) const = default;
};

template <class J>
void to_json(J& j, const InviteRow& r) {
  j = J::object();
  j["message_id"] = r.message_id;
  j["uid"] = r.uid;
  j["method"] = r.method;
  j["summary"] = r.summary;
  j["location"] = r.location;
  j["organizer"] = r.organizer;
  j["start_ms"] = r.start_ms;
  j["end_ms"] = r.end_ms;
  j["all_day"] = r.all_day;
  j["status"] = r.status;
  j["gcal_id"] = r.gcal_id;
  j["imported"] = r.imported;
  j["error"] = r.error;
  j["internal_date"] = r.internal_date;
  j["reminded"] = r.reminded;
}

}  // namespace db
