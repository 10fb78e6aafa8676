#pragma once
// The Google Calendar API v3 part of the fake Google: the events of each
// user's primary calendar (list by iCalUID, import, patch, delete), and the
// two refusals a calendar client meets before it works: a token without the
// calendar scope and a project where the API is not enabled.
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace fakes {

class FakeCalendar {
 public:
  struct Out {
    int status = 200;
    std::string body;
  };
  using Query = std::vector<std::pair<std::string, std::string>>;

  // Puts an event into the user's primary calendar as it stands (an id and
  // status "confirmed" are added when missing); gives the stored event.
  nlohmann::json add_event(const std::string& email, nlohmann::json event);
  std::vector<nlohmann::json> events(const std::string& email) const;
  std::optional<nlohmann::json> event(const std::string& email, const std::string& id) const;

  // The user's tokens lack the calendar scope (insufficientPermissions).
  void deny_scope(const std::string& email, bool deny = true);
  // The API is not enabled in the OAuth client's project (SERVICE_DISABLED).
  void disable_api(bool disabled = true);

  // One request under "/calendar/v3", for an authenticated user; `segments`
  // are the decoded path parts after it.
  Out route(const std::string& email, const std::string& method, const std::vector<std::string>& segments,
            const Query& query, const std::string& body);

 private:
  mutable std::mutex mu_;
  std::vector<std::pair<std::string, nlohmann::json>> events_;  // (owner, event) in insertion order
  std::set<std::string> no_scope_;
  bool disabled_ = false;
  int next_id_ = 1;
};

std::string calendar_insufficient_scope_body();
std::string calendar_disabled_body();

}  // namespace fakes
