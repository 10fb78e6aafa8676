#pragma once
// Writing in the user's name: reply and message drafts, the grammar check
// and the learned description of the user's writing style.
#include <string>

#include "ai/config.h"
#include "util/result.h"

namespace app {
class AppState;
}

namespace ai {

// The signature sentence of the drafting prompts.
std::string sign_rule(const AiConfig& config);

struct Composed {
  std::string subject;
  std::string body;
};

Result<std::string> draft_reply(app::AppState& state, const std::string& thread_id, const std::string& tone,
                                const std::string& instruction, const std::string& current);
Result<Composed> compose_draft(app::AppState& state, const std::string& instruction, const std::string& to,
                               const std::string& current);
Result<std::string> check_grammar(app::AppState& state, const std::string& text);
Result<std::string> learn_style(app::AppState& state);

}  // namespace ai
