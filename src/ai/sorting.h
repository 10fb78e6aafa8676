#pragma once
// Sorting threads with the AI provider: inbox categories and projects.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ai/config.h"
#include "db/message.h"
#include "db/project.h"
#include "util/result.h"

namespace app {
class AppState;
}

namespace ai {

inline constexpr std::size_t kCategorizeBatch = 20;
inline constexpr int64_t kCategorizeMax = 60;
inline constexpr std::size_t kAssignBatch = 25;

// (thread id, category word) for the threads of the batch the answer names.
Result<std::vector<std::pair<std::string, std::string>>> categorize(const AiConfig& config,
                                                                    const std::vector<db::Message>& messages);
Result<uint64_t> categorize_inbox(app::AppState& state);

struct ProjectSuggestion {
  std::string name;
  std::string description;
};
void to_json(nlohmann::ordered_json& j, const ProjectSuggestion& s);

Result<std::vector<ProjectSuggestion>> suggest_projects(const AiConfig& config,
                                                        const std::vector<db::Message>& messages);
Result<std::vector<ProjectSuggestion>> suggest_projects(app::AppState& state);

// The project id an answer value names: a whole number or a number written
// as text, 0 for anything else or an id not among `projects`.
int64_t project_value(const nlohmann::json& v, const std::vector<db::Project>& projects);
// One (thread id, project id) per message of the batch.
Result<std::vector<std::pair<std::string, int64_t>>> assign_projects(const AiConfig& config,
                                                                     const std::vector<db::Project>& projects,
                                                                     const std::vector<db::Message>& messages);
Result<uint64_t> assign_projects(app::AppState& state, std::optional<int64_t> limit);

}  // namespace ai
