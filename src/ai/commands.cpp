// The AI assistant's commands.
#include "ai/models.h"
#include "ai/usage.h"
#include "app/app_state.h"
#include "app/commands.h"

namespace ai {

void register_commands(app::CommandTable& t) {
  t.add("ai_usage", [](app::Call& c) -> app::Reply {
    TB_ASSIGN(int64_t days, c.args.integer("days"));
    db::Db& main = *c.state().main_db();
    // Calls made a moment ago are in the buffer still.
    flush_usage(main);
    return app::reply(main.usage_stats(usage_since(now_ms(), days)));
  });
  t.add("ai_models", [](app::Call& c) -> app::Reply {
    TB_ASSIGN(std::string provider, c.args.text("provider"));
    TB_ASSIGN(std::optional<std::string> base, c.args.opt_text("baseUrl"));
    return app::reply(list_models(c.state(), provider, base));
  });
  t.add("test_ai", [](app::Call& c) -> app::Reply { return app::reply(test_ai(c.state())); });
}

}  // namespace ai
