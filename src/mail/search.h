#pragma once
// Server search: the matching messages not stored yet are brought into the
// store and their threads answered as thread-list rows.
#include <string>
#include <vector>

#include "db/list_item.h"
#include "util/result.h"

namespace app {
class AppState;
}

namespace mail {

inline constexpr uint32_t kSearchLimit = 60;

Result<std::vector<db::ListItem>> search_remote(app::AppState& state, const std::string& query);

}  // namespace mail
