#pragma once
// What the sidebar and the thread list read: one page of thread rows of a
// folder, the folder counts and the user's own Gmail labels.
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "db/list_item.h"
#include "gmail/client.h"
#include "util/result.h"

namespace app {
class AppState;
}

namespace mail {

inline constexpr int64_t kPageSize = 100;

struct Counts {
  int64_t inbox_unread = 0;
  int64_t scheduled = 0;
  std::map<std::string, int64_t> folders;
};
void to_json(nlohmann::ordered_json& j, const Counts& c);

Result<std::vector<db::ListItem>> list_messages(app::AppState& state, const std::string& folder,
                                                const std::string& search, std::optional<int64_t> before);
Counts counts(app::AppState& state);
// Gmail's answer, kept in "labels_cache"; the cached list whenever Gmail
// cannot be asked. Empty for an IMAP mailbox.
Result<std::vector<gmail::Label>> labels(app::AppState& state);

// The "labels_cache" text: [[id, name], ...]; anything else reads as empty.
std::string labels_to_cache(const std::vector<gmail::Label>& labels);
std::vector<gmail::Label> labels_from_cache(const std::string& text);

}  // namespace mail
