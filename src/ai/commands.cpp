// The AI assistant's commands.
#include "ai/commands.h"

#include "ai/ask.h"
#include "ai/digest.h"
#include "ai/models.h"
#include "ai/sorting.h"
#include "ai/summaries.h"
#include "ai/usage.h"
#include "ai/writing.h"
#include "app/app_state.h"
#include "app/commands.h"

namespace ai {
namespace {

using app::Json;
namespace json_in = app::json_in;

// Folds three outcomes into one reply: a failure stays an error, success without a value becomes
// JSON null, and a value is serialised. The page can so tell "nothing there" from "it went wrong".
template <class T>
app::Reply optional_reply(Result<std::optional<T>> r) {
  if (!r.ok()) return r.take_err();
  if (!*r) return Json(nullptr);
  return Json(**r);
}

// Reads one element of the `projects` argument for save_projects. Only `name` is required; a
// missing `id` or `threads` becomes 0 and a missing `description` becomes "". The first member of
// a wrong kind ends the read with its error.
Result<db::Project> read_project(const Json& v) {
  TB_ASSIGN(auto o, json_in::Object::of(v));
  db::Project p;
  TB_ASSIGN(p.name, o.text("name"));
  TB_ASSIGN(auto id, o.opt_integer("id"));
  TB_ASSIGN(auto description, o.opt_text("description"));
  TB_ASSIGN(auto threads, o.opt_integer("threads"));
  p.id = id.value_or(0);
  p.description = description.value_or("");
  p.threads = threads.value_or(0);
  return p;
}

}  // namespace

// The handlers capture nothing and reach the application through the Call they are given. Those
// with arguments read them all before touching a store or the model, so a bad argument fails
// without side effects or a paid call.
void register_commands(app::CommandTable& t) {
  t.add("ai_usage", [](app::Call& c) -> app::Reply {
    TB_ASSIGN(int64_t days, c.args.integer("days"));
    // Usage is flushed to and read from main_db(), while the project commands below work on db();
    // keep the two apart.
    db::Db& main = *c.state().main_db();
    // Calls made a moment ago are in the buffer still.
    flush_usage(main);
    // The window slides back from this moment instead of starting at midnight: days = 7 counts
    // from 604,800,000 ms ago.
    return app::reply(main.usage_stats(usage_since(now_ms(), days)));
  });
  t.add("ai_models", [](app::Call& c) -> app::Reply {
    TB_ASSIGN(std::string provider, c.args.text("provider"));
    TB_ASSIGN(std::optional<std::string> base, c.args.opt_text("baseUrl"));
    return app::reply(list_models(c.state(), provider, base));
  });
  t.add("test_ai", [](app::Call& c) -> app::Reply { return app::reply(test_ai(c.state())); });

  t.add("ask_mail", [](app::Call& c) -> app::Reply {
    TB_ASSIGN(std::string question, c.args.text("question"));
    TB_ASSIGN(std::vector<AskTurn> history, c.args.list<AskTurn>("history", read_ask_turn));
    return app::reply(ask_mail(c.state(), question, history));
  });
  t.add("summarize_thread", [](app::Call& c) -> app::Reply {
    TB_ASSIGN(std::string thread, c.args.text("threadId"));
    TB_ASSIGN(auto force, c.args.opt_boolean("force"));
    TB_ASSIGN(auto cached_only, c.args.opt_boolean("cachedOnly"));
    // Both flags count as false when absent. The result may be empty without an error, hence
    // optional_reply here and not app::reply.
    return optional_reply(summarize_thread(c.state(), thread, force.value_or(false), cached_only.value_or(false)));
  });
  t.add("summarize_messages", [](app::Call& c) -> app::Reply {
    TB_ASSIGN(std::vector<std::string> ids, c.args.text_list("ids"));
    return app::reply(summarize_messages(c.state(), ids));
  });
  t.add("daily_digest", [](app::Call& c) -> app::Reply {
    TB_ASSIGN(auto days, c.args.opt_integer("days"));
    // An absent `days` is passed on as it is; digest_days turns it into 1, so the default lives in
    // one place.
    return app::reply(daily_digest(c.state(), days));
  });
  t.add("draft_reply", [](app::Call& c) -> app::Reply {
    TB_ASSIGN(std::string thread, c.args.text("threadId"));
    TB_ASSIGN(std::string tone, c.args.text("tone"));
    TB_ASSIGN(std::string instruction, c.args.text("instruction"));
    TB_ASSIGN(auto current, c.args.opt_text("current"));
    return app::reply(draft_reply(c.state(), thread, tone, instruction, current.value_or("")));
  });
  t.add("compose_draft", [](app::Call& c) -> app::Reply {
    TB_ASSIGN(std::string instruction, c.args.text("instruction"));
    TB_ASSIGN(std::string to, c.args.text("to"));
    TB_ASSIGN(auto current, c.args.opt_text("current"));
    // The result has two parts, so the reply object is built by hand; `subject` and `body` are the
    // keys the page receives.
    auto r = compose_draft(c.state(), instruction, to, current.value_or(""));
    if (!r.ok()) return r.take_err();
    Json out = Json::object();
    out["subject"] = r->subject;
    out["body"] = r->body;
    return out;
  });
  t.add("check_grammar", [](app::Call& c) -> app::Reply {
    TB_ASSIGN(std::string text, c.args.text("text"));
    return app::reply(check_grammar(c.state(), text));
  });
  t.add("learn_style", [](app::Call& c) -> app::Reply { return app::reply(learn_style(c.state())); });
  t.add("categorize_inbox", [](app::Call& c) -> app::Reply { return app::reply(categorize_inbox(c.state())); });

  t.add("list_projects", [](app::Call& c) -> app::Reply { return app::reply(c.state().db()->projects()); });
  t.add("save_projects", [](app::Call& c) -> app::Reply {
    TB_ASSIGN(std::vector<db::Project> projects, c.args.list<db::Project>("projects", read_project));
    TB_ASSIGN(bool reassign, c.args.boolean("reassign"));
    // One handle serves both steps, so the list sent back is read from the very store that was
    // just written. A failed save returns before that read.
    const db::DbPtr store = c.state().db();
    TB_TRY(store->save_projects(projects, reassign));
    return app::reply(store->projects());
  });
  t.add("set_thread_project", [](app::Call& c) -> app::Reply {
    TB_ASSIGN(std::string thread, c.args.text("threadId"));
    TB_ASSIGN(int64_t project, c.args.integer("projectId"));
    return app::reply(c.state().db()->set_thread_project(thread, project, true));
  });
  t.add("thread_project", [](app::Call& c) -> app::Reply {
    TB_ASSIGN(std::string thread, c.args.text("threadId"));
    auto p = c.state().db()->thread_project(thread);
    // A thread without a project answers null, which is not an error.
    return p ? Json(*p) : Json(nullptr);
  });
  t.add("suggest_projects", [](app::Call& c) -> app::Reply { return app::reply(suggest_projects(c.state())); });
  t.add("assign_projects", [](app::Call& c) -> app::Reply {
    // Like `days` above, a missing limit is handed over unset, and assign_projects decides what
    // that means.
    TB_ASSIGN(auto limit, c.args.opt_integer("limit"));
    return app::reply(assign_projects(c.state(), limit));
  });
}

}  // namespace ai
