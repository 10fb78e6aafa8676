#pragma once
// What every synchronisation path answers: how many local changes it made,
// the newly arrived mail worth announcing, and whether it started afresh.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace db {

struct NewMail {
  std::string thread_id;
  std::string from;  // the stored sender text, unchanged
  std::string subject;
  bool operator==(const NewMail&) const = default;
};

struct SyncResult {
  uint64_t changed = 0;
  std::vector<NewMail> new_mail;
  bool full = false;
  bool operator==(const SyncResult&) const = default;
};

// JSON forms with the keys in their fixed order (use nlohmann::ordered_json
// to keep it).
template <class Json>
void to_json(Json& j, const NewMail& m) {
  j = Json::object();
  j["thread_id"] = m.thread_id;
  j["from"] = m.from;
  j["subject"] = m.subject;
}

template <class Json>
void to_json(Json& j, const SyncResult& r) {
  j = Json::object();
  j["changed"] = r.changed;
  Json list = Json::array();
  for (const auto& m : r.new_mail) {
    Json one;
    to_json(one, m);
    list.push_back(std::move(one));
  }
  j["new_mail"] = std::move(list);
  j["full"] = r.full;
}

inline nlohmann::ordered_json to_json(const NewMail& m) {
  nlohmann::ordered_json j;
  to_json(j, m);
  return j;
}

inline nlohmann::ordered_json to_json(const SyncResult& r) {
  nlohmann::ordered_json j;
  to_json(j, r);
  return j;
}

}  // namespace db
