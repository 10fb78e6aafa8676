#include "fakes/google_calendar_fake.h"

#include <algorithm>
#include <cctype>

namespace fakes {

namespace {

using nlohmann::json;

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::optional<std::string> first(const FakeCalendar::Query& q, const std::string& key) {
  for (const auto& [k, v] : q)
    if (k == key) return v;
  return std::nullopt;
}

FakeCalendar::Out error(int status, const std::string& reason, const std::string& message) {
  json e = {{"error",
             {{"errors", {{{"domain", "global"}, {"reason", reason}, {"message", message}}}},
              {"code", status},
              {"message", message}}}};
  return {status, e.dump()};
}

bool valid_time(const json& t) {
  if (!t.is_object()) return false;
  bool date = t.contains("date") && t["date"].is_string();
  bool date_time = t.contains("dateTime") && t["dateTime"].is_string();
  return date != date_time;
}

}  // namespace

std::string calendar_insufficient_scope_body() {
  json e = {{"error",
             {{"code", 403},
              {"message", "Request had insufficient authentication scopes."},
              {"errors", {{{"message", "Insufficient Permission"}, {"domain", "global"}, {"reason", "insufficientPermissions"}}}},
              {"status", "PERMISSION_DENIED"},
              {"details",
               {{{"@type", "type.googleapis.com/google.rpc.ErrorInfo"},
                 {"reason", "ACCESS_TOKEN_SCOPE_INSUFFICIENT"},
                 {"domain", "googleapis.com"},
                 {"metadata", {{"service", "calendar-json.googleapis.com"}, {"method", "calendar.v3.Events.List"}}}}}}}}};
  return e.dump();
}

std::string calendar_disabled_body() {
  const std::string link = "https://console.developers.google.com/apis/api/calendar-json.googleapis.com/overview?project=100200300";
  const std::string message = "Google Calendar API has not been used in project 100200300 before or it is disabled. Enable it by visiting " +
                              link + " then retry. If you enabled this API recently, wait a few minutes for the action to propagate to our systems and retry.";
  json e = {{"error",
             {{"code", 403},
              {"message", message},
              {"errors", {{{"message", message}, {"domain", "usageLimits"}, {"reason", "accessNotConfigured"}, {"extendedHelp", "https://console.developers.google.com"}}}},
              {"status", "PERMISSION_DENIED"},
              {"details",
               {{{"@type", "type.googleapis.com/google.rpc.ErrorInfo"},
                 {"reason", "SERVICE_DISABLED"},
                 {"domain", "googleapis.com"},
                 {"metadata", {{"service", "calendar-json.googleapis.com"}, {"consumer", "projects/100200300"}, {"activationUrl", link}}}},
                {{"@type", "type.googleapis.com/google.rpc.Help"},
                 {"links", {{{"description", "Google developers console API activation"}, {"url", link}}}}}}}}}};
  return e.dump();
}

json FakeCalendar::add_event(const std::string& email, json event) {
  std::lock_guard lock(mu_);
  if (!event.contains("id")) event["id"] = "ev" + std::to_string(next_id_++);
  if (!event.contains("status")) event["status"] = "confirmed";
  event["kind"] = "calendar#event";
  events_.emplace_back(lower(email), event);
  return event;
}

std::vector<json> FakeCalendar::events(const std::string& email) const {
  std::lock_guard lock(mu_);
  std::vector<json> out;
  for (const auto& [owner, e] : events_)
    if (owner == lower(email)) out.push_back(e);
  return out;
}

std::optional<json> FakeCalendar::event(const std::string& email, const std::string& id) const {
  std::lock_guard lock(mu_);
  for (const auto& [owner, e] : events_)
    if (owner == lower(email) && e["id"] == id) return e;
  return std::nullopt;
}

void FakeCalendar::deny_scope(const std::string& email, bool deny) {
  std::lock_guard lock(mu_);
  if (deny) no_scope_.insert(lower(email));
  else no_scope_.erase(lower(email));
}

void FakeCalendar::disable_api(bool disabled) {
  std::lock_guard lock(mu_);
  disabled_ = disabled;
}

FakeCalendar::Out FakeCalendar::route(const std::string& email_in, const std::string& method,
                                      const std::vector<std::string>& seg, const Query& q, const std::string& body) {
  const std::string email = lower(email_in);
  std::lock_guard lock(mu_);
  if (disabled_) return {403, calendar_disabled_body()};
  if (no_scope_.count(email)) return {403, calendar_insufficient_scope_body()};
  if (seg.size() < 3 || seg[0] != "calendars" || seg[2] != "events")
    return {404, "<!DOCTYPE html><title>Error 404 (Not Found)</title>"};
  if (seg[1] != "primary" && seg[1] != email) return error(404, "notFound", "Not Found");

  auto find_id = [&](const std::string& id) -> json* {
    for (auto& [owner, e] : events_)
      if (owner == email && e["id"] == id) return &e;
    return nullptr;
  };
  auto bad_updates = [&]() {
    auto su = first(q, "sendUpdates");
    return su && *su != "all" && *su != "externalOnly" && *su != "none";
  };

  if (seg.size() == 3 && method == "GET") {
    auto uid = first(q, "iCalUID");
    size_t max = 250;
    if (auto m = first(q, "maxResults")) max = std::clamp<size_t>(std::stoul(*m), 1, 2500);
    bool show_deleted = first(q, "showDeleted") == "true";
    json items = json::array();
    for (const auto& [owner, e] : events_) {
      if (owner != email || items.size() >= max) continue;
      if (uid) {
        // A lookup by iCalUID also answers with the cancelled copies of the
        // event (as Google does for cancelled occurrences).
        if (e.value("iCalUID", "") != *uid) continue;
      } else if (!show_deleted && e["status"] == "cancelled") {
        continue;
      }
      items.push_back(e);
    }
    return {200, json{{"kind", "calendar#events"}, {"summary", email}, {"items", items}}.dump()};
  }

  if (seg.size() == 4 && seg[3] == "import" && method == "POST") {
    json in = json::parse(body, nullptr, false);
    if (!in.is_object()) return error(400, "parseError", "Parse Error");
    if (!in.contains("iCalUID") || !in["iCalUID"].is_string() || in["iCalUID"].get<std::string>().empty())
      return error(400, "required", "Missing iCalUID.");
    if (!valid_time(in.value("start", json())) || !valid_time(in.value("end", json())))
      return error(400, "required", "Missing time.");
    // Importing a UID that the calendar holds updates that event.
    for (auto& [owner, e] : events_)
      if (owner == email && e.value("iCalUID", "") == in["iCalUID"]) {
        std::string id = e["id"];
        e = in;
        e["id"] = id;
        e["status"] = "confirmed";
        e["kind"] = "calendar#event";
        return {200, e.dump()};
      }
    in["id"] = "imp" + std::to_string(next_id_++);
    in["status"] = "confirmed";
    in["kind"] = "calendar#event";
    events_.emplace_back(email, in);
    return {200, in.dump()};
  }

  // The instance of a recurring event at its original start, as Google
  // keeps it: an event of its own whose id is the series' id and the start,
  // made the first time it is asked for. The fake does not check the rule.
  if (seg.size() == 5 && seg[4] == "instances" && method == "GET") {
    json* series = find_id(seg[3]);
    if (!series) return error(404, "notFound", "Not Found");
    auto original = first(q, "originalStart");
    json items = json::array();
    if (original && (*series)["status"] != "cancelled") {
      std::string compact;
      for (char c : *original)
        if (c != '-' && c != ':') compact += c;
      const std::string id = seg[3] + "_" + compact;
      json* instance = find_id(id);
      if (!instance) {
        json e = *series;
        e.erase("recurrence");
        e["id"] = id;
        e["recurringEventId"] = seg[3];
        json at = original->size() == 10 ? json{{"date", *original}} : json{{"dateTime", *original}};
        e["originalStartTime"] = at;
        e["start"] = at;
        e["end"] = at;
        events_.emplace_back(email, e);
        instance = &events_.back().second;
      }
      if ((*instance)["status"] != "cancelled") items.push_back(*instance);
    }
    return {200, json{{"kind", "calendar#events"}, {"items", items}}.dump()};
  }

  if (seg.size() == 4 && (method == "PATCH" || method == "DELETE")) {
    if (bad_updates()) return error(400, "invalid", "Invalid value for: sendUpdates");
    json* e = find_id(seg[3]);
    if (!e) return error(404, "notFound", "Not Found");
    if (method == "DELETE") {
      if ((*e)["status"] == "cancelled") return error(410, "deleted", "Resource has been deleted");
      (*e)["status"] = "cancelled";
      return {204, ""};
    }
    json in = json::parse(body, nullptr, false);
    if (!in.is_object()) return error(400, "parseError", "Parse Error");
    for (auto& [k, v] : in.items())
      if (k != "id") (*e)[k] = v;
    return {200, e->dump()};
  }
  return error(404, "notFound", "Not Found");
}

}  // namespace fakes
