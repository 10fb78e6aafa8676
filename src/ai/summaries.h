#pragma once
// Thread summaries (cached per thread against its newest message) and
// one-line message summaries (stored on the message, several requests at a
// time).
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ai/config.h"
#include "db/message.h"
#include "util/result.h"

namespace app {
class AppState;
}

namespace ai {

Result<std::string> thread_summary(const AiConfig& config, const std::vector<db::Message>& messages);
Result<std::optional<std::string>> summarize_thread(app::AppState& state, const std::string& thread_id, bool force,
                                                    bool cached_only);

Result<std::string> one_line_summary(const AiConfig& config, const db::Message& message);
// How many one-line requests may be outstanding for a provider.
std::size_t summary_workers(Provider provider);
Result<std::vector<std::pair<std::string, std::string>>> summarize_messages(app::AppState& state,
                                                                             const std::vector<std::string>& ids);

}  // namespace ai
