/*
 * Answers the sidebar and the thread list from the store, and turns the label list into cache text
 * and back. Pages and counts come from the store alone; only the labels go through the current
 * mailbox, whose Gmail kind calls the two cache functions here.
 */
#include "mail/folders.h"

#include "app/app_state.h"
#include "mail/mailbox.h"
#include "util/text.h"

namespace mail {

void to_json(nlohmann::ordered_json& j, const Counts& c) {
  j = nlohmann::ordered_json::object();
  j["inbox_unread"] = c.inbox_unread;
  j["scheduled"] = c.scheduled;
  auto folders = nlohmann::ordered_json::object();
  for (const auto& [k, v] : c.folders) folders[k] = v;
  j["folders"] = std::move(folders);
}

Result<std::vector<db::ListItem>> list_messages(app::AppState& state, const std::string& folder,
                                                const std::string& search, std::optional<int64_t> before) {
  db::DbPtr store = state.db();
  return store->list(folder, std::string(util::text::trim(search)), kPageSize, before);
}

Counts counts(app::AppState& state) {
  db::DbPtr store = state.db();
  Counts c;
  c.folders = store->folder_counts();
  // A folder absent from the map leaves its field at 0, and `find` adds no entry that would then
  // show up in the JSON.
  if (auto it = c.folders.find("inbox"); it != c.folders.end()) c.inbox_unread = it->second;
  if (auto it = c.folders.find("scheduled"); it != c.folders.end()) c.scheduled = it->second;
  return c;
}

std::string labels_to_cache(const std::vector<gmail::Label>& labels) {
  try {
    auto pairs = nlohmann::json::array();
    for (const auto& l : labels) pairs.push_back({l.id, l.name});
    return pairs.dump();
  } catch (const std::exception&) {
    return "";  // a name that is not valid UTF-8
  }
}

std::vector<gmail::Label> labels_from_cache(const std::string& text) {
  std::vector<gmail::Label> out;
  // Without exceptions, malformed text parses to a discarded value, which is no array and so ends
  // in the empty list too.
  auto v = nlohmann::json::parse(text, nullptr, false);
  if (!v.is_array()) return out;
  for (const auto& pair : v) {
    // One bad pair rejects the whole list, pairs already read included: [["a","b"],["c"]] gives
    // nothing.
    if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) return {};
    out.push_back({pair[0].get<std::string>(), pair[1].get<std::string>()});
  }
  return out;
}

Result<std::vector<gmail::Label>> labels(app::AppState& state) { return mailbox_of(state)->labels(); }

}  // namespace mail
