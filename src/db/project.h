#pragma once
// A project of the mailbox, with the number of threads assigned to it.
#include <cstdint>
#include <string>

namespace db {

struct Project {
  int64_t id = 0;  // 0 or less in a saved list: a new project
  std::string name;
  std::string description;
  int64_t threads = 0;  // read only; ignored when saving

  bool operator==(const Project&) const = default;
};

template <class J>
void to_json(J& j, const Project& p) {
  j = J::object();
  j["id"] = p.id;
  j["name"] = p.name;
  j["description"] = p.description;
  j["threads"] = p.threads;
}

// `name` is required; missing id, description and threads read as 0, "" and 0.
template <class J>
void from_json(const J& j, Project& p) {
  p.name = j.at("name").template get<std::string>();
  p.id = j.contains("id") ? j.at("id").template get<int64_t>() : 0;
  p.description = j.contains("description") ? j.at("description").template get<std::string>() : "";
  p.threads = j.contains("threads") ? j.at("threads").template get<int64_t>() : 0;
}

}  // namespace db
