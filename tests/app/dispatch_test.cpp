/*
 * Checks the command list, then sends commands by name through app::dispatch to small handlers
 * registered for the tests, and looks at what reaches the respond callback. The handlers that take
 * arguments raise `ran` only after reading them, so a count of zero shows that none got past its
 * arguments. Answers can come from another thread, so results are read after rt::drain(). Commands
 * that need a state also need one registered, which AppFixture does.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "app/commands.h"
#include "app/dispatch.h"
#include "util/runtime.h"
#include "app/state_registry.h"
#include "support/app_fixture.h"

namespace {

using app::Json;

// What the callback was given. `calls` is needed beside `ok`, because an answer that never came
// leaves `ok` false just as an error does.
struct Answer {
  int calls = 0;
  bool ok = false;
  Json value;
  std::string error;
};

// The callback writes through a reference, so the Answer must live until the answer has come. One
// call fills either `value` or `error`; the other keeps what it had.
app::Respond recorder(Answer& a) {
  return [&a](Result<Json> r) {
    ++a.calls;
    a.ok = r.ok();
    if (r.ok())
      a.value = r.value();
    else
      a.error = r.error();
  };
}

TEST(CommandList, TableHasEveryCommandOnceWithItsRunMode) {
  auto entries = app::command_list();
  // This ends the test on a mismatch, since front() and back() below need a list that is not
  // empty. A new command changes this total and, depending on its mode, the counts further down.
  ASSERT_EQ(entries.size(), 71u);
  // The set swallows repeats, so 71 names left from 71 entries means that no name occurs twice.
  std::set<std::string_view> names;
  int sync = 0, no_state = 0;
  for (const auto& s : entries) {
    names.insert(s.name);
    // Each comparison adds 0 or 1. With 22 sync entries out of 71, the other 49 run in some other
    // mode.
    sync += s.runs == app::Runs::sync;
    no_state += !s.needs_state;
  }
  EXPECT_EQ(names.size(), 71u);
  EXPECT_EQ(sync, 22);
  EXPECT_EQ(no_state, 7);
  EXPECT_EQ(entries.front().name, "get_settings");
  EXPECT_EQ(entries.back().name, "open_update_log");
  // The commands of this module with their modes.
  struct Row {
    const char* name;
    app::Runs runs;
    bool state;
  } rows[] = {
      {"get_settings", app::Runs::sync, true},   {"save_settings", app::Runs::sync, true},
      {"get_prefs", app::Runs::sync, true},      {"save_prefs", app::Runs::sync, true},
      {"list_accounts", app::Runs::sync, true},  {"switch_account", app::Runs::sync, true},
      {"remove_account", app::Runs::task, true}, {"storage_info", app::Runs::task, true},
      {"get_autostart", app::Runs::sync, false}, {"set_autostart", app::Runs::sync, false},
      {"open_link", app::Runs::sync, false},     {"clear_cache", app::Runs::sync, true},
      {"data_dir", app::Runs::sync, false},      {"inline_signature_images", app::Runs::task, false},
      {"store_problems", app::Runs::sync, true}, {"rebuild_store", app::Runs::task, true},
  };
  for (const auto& r : rows) {
    // The lookup gives a pointer that is null for an unknown name, so the test stops there before
    // reading through it.
    const auto* s = app::find_command(r.name);
    ASSERT_NE(s, nullptr) << r.name;
    EXPECT_EQ(s->runs, r.runs) << r.name;
    EXPECT_EQ(s->needs_state, r.state) << r.name;
  }
}

TEST(CommandList, NamesMatchExactly) {
  // Near misses: a letter short, a letter over, other case, a space before or after, a hyphen, and
  // nothing at all. The lookup neither trims nor folds case.
  for (const char* name : {"get_setting", "get_settingss", "GET_SETTINGS", " get_settings", "get_settings ",
                           "get-settings", ""}) {
    EXPECT_EQ(app::find_command(name), nullptr) << '"' << name << '"';
  }
  EXPECT_EQ(app::not_found_text("get_setting"), "Command get_setting not found");
}

// A table with a few handlers that read their arguments like real commands.
class DispatchTest : public ::testing::Test {
 protected:
  // The handlers borrow names from the real command list, because add() ends the process on a name
  // that is not in it. Run mode and need for a state therefore come from that list, not from the
  // handler. A failed TB_ASSIGN leaves the handler with the error, before `ran` is raised.
  void SetUp() override {
    table.add("set_autostart", [this](app::Call& c) -> app::Reply {
      TB_ASSIGN(bool enabled, c.args.boolean("enabled"));
      ran.fetch_add(1);
      return Json(enabled);
    });
    table.add("switch_account", [this](app::Call& c) -> app::Reply {
      TB_ASSIGN(auto id, c.args.text("id"));
      ran.fetch_add(1);
      return Json(id);
    });
    // Arguments are read in this order and the first bad one decides the error. The reply echoes
    // all three, with null standing for a `before` that was not given.
    table.add("list_messages", [this](app::Call& c) -> app::Reply {
      TB_ASSIGN(auto folder, c.args.text("folder"));
      TB_ASSIGN(auto search, c.args.text("search"));
      TB_ASSIGN(auto before, c.args.opt_integer("before"));
      ran.fetch_add(1);
      return Json::array({folder, search, before ? Json(*before) : Json(nullptr)});
    });
    table.add("summarize_messages", [this](app::Call& c) -> app::Reply {
      TB_ASSIGN(auto ids, c.args.text_list("ids"));
      ran.fetch_add(1);
      return Json(ids);
    });
    table.add("save_prefs", [this](app::Call& c) -> app::Reply {
      TB_ASSIGN(auto v, c.args.value("prefs"));
      ran.fetch_add(1);
      return v;
    });
    // Throws instead of returning an error, to show that the dispatcher turns an exception into an
    // answer.
    table.add("get_autostart", [](app::Call&) -> app::Reply { throw std::runtime_error("boom"); });
    table.add("open_link", [](app::Call&) -> app::Reply {
      return err("[gmail-limit] Gmail laikinai riboja užklausas");
    });
    // A thread id has no JSON form, so its hash is sent and compared with the hash of the test's
    // own thread.
    table.add("sync", [this](app::Call&) -> app::Reply {
      ran.fetch_add(1);
      return Json{{"thread", std::hash<std::thread::id>{}(std::this_thread::get_id())}};
    });
  }

  // Dispatches and waits. Draining before the return matters twice: the answer is complete when it
  // is read, and no callback is left holding a reference to the local `a`.
  Answer call(const std::string& name, const Json& args) {
    Answer a;
    handled = app::dispatch(table, name, args, recorder(a));
    rt::drain();
    return a;
  }

  // Declared first, so it is destroyed last: the table and the counter are gone before the state
  // is.
  testing_support::AppFixture fixture;  // registers a state
  app::CommandTable table;
  // Atomic because handlers may run on a thread other than the one that reads the count.
  std::atomic<int> ran{0};
  bool handled = false;
};

TEST_F(DispatchTest, ArgumentErrorsNameTheKeyTheCommandAndTheMismatch) {
  // A value of the wrong kind is an "invalid type", but 18446744073709551615 is 2^64-1, an integer
  // too large for i64, so it is an "invalid value". Keys are matched with their case: "ID" leaves
  // `id` missing.
  struct Case {
    const char* command;
    Json args;
    const char* error;
  } cases[] = {
      {"set_autostart", {{"enabled", "true"}},
       "invalid args `enabled` for command `set_autostart`: invalid type: string \"true\", expected a boolean"},
      {"set_autostart", {{"enabled", 1}},
       "invalid args `enabled` for command `set_autostart`: invalid type: integer `1`, expected a boolean"},
      {"set_autostart", {{"enabled", nullptr}},
       "invalid args `enabled` for command `set_autostart`: invalid type: null, expected a boolean"},
      {"switch_account", Json::object(),
       "invalid args `id` for command `switch_account`: command switch_account missing required key id"},
      {"switch_account", {{"ID", "a1"}},
       "invalid args `id` for command `switch_account`: command switch_account missing required key id"},
      {"switch_account", {{"id", Json::array({"a1"})}},
       "invalid args `id` for command `switch_account`: invalid type: a sequence, expected a string"},
      {"list_messages", {{"folder", "inbox"}, {"search", ""}, {"before", 1.5}},
       "invalid args `before` for command `list_messages`: invalid type: floating point `1.5`, expected i64"},
      {"list_messages", {{"folder", "inbox"}, {"search", ""}, {"before", 18446744073709551615ull}},
       "invalid args `before` for command `list_messages`: invalid value: integer `18446744073709551615`, "
       "expected i64"},
      // The first failing argument ends the reading.
      {"list_messages", {{"search", 5}},
       "invalid args `folder` for command `list_messages`: command list_messages missing required key folder"},
      {"summarize_messages", {{"ids", Json::array({"a", 7})}},
       "invalid args `ids` for command `summarize_messages`: invalid type: integer `7`, expected a string"},
      {"save_prefs", Json::object(),
       "invalid args `prefs` for command `save_prefs`: command save_prefs missing required key prefs"},
  };
  for (const auto& c : cases) {
    auto a = call(c.command, c.args);
    // Bad arguments still count as handled: the error travels through the callback, once, and not
    // through the return value.
    EXPECT_TRUE(handled);
    EXPECT_EQ(a.calls, 1) << c.command;
    EXPECT_FALSE(a.ok) << c.command << " " << c.args.dump();
    EXPECT_EQ(a.error, c.error);
  }
  EXPECT_EQ(ran.load(), 0) << "no command may run with bad arguments";
}

TEST_F(DispatchTest, ArgumentsAreReadAsTheirTypes) {
  // Keys that no handler reads are ignored, and a missing `before` reads the same as a null one.
  // Both ends of i64 must pass unchanged; the lowest is written as -9223372036854775807 - 1
  // because 9223372036854775808 does not fit a long long literal.
  struct Case {
    const char* command;
    Json args;
    Json result;
  } cases[] = {
      {"set_autostart", {{"enabled", false}, {"other", "ignored"}}, false},
      {"list_messages", {{"folder", "inbox"}, {"search", ""}}, Json::array({"inbox", "", nullptr})},
      {"list_messages", {{"folder", "inbox"}, {"search", ""}, {"before", nullptr}},
       Json::array({"inbox", "", nullptr})},
      {"list_messages", {{"folder", "all"}, {"search", "x"}, {"before", -9223372036854775807ll - 1}},
       Json::array({"all", "x", -9223372036854775807ll - 1})},
      {"list_messages", {{"folder", "all"}, {"search", "x"}, {"before", 9223372036854775807ll}},
       Json::array({"all", "x", 9223372036854775807ll})},
      {"summarize_messages", {{"ids", Json::array()}}, Json::array()},
      {"save_prefs", {{"prefs", nullptr}}, nullptr},
      {"save_prefs", {{"prefs", Json::parse(R"({"z":1,"a":[true]})")}}, Json::parse(R"({"z":1,"a":[true]})")},
  };
  for (const auto& c : cases) {
    auto a = call(c.command, c.args);
    ASSERT_TRUE(a.ok) << c.command << ": " << a.error;
    // Comparing the dumped text is stricter than comparing values: 1 and 1.0 are equal as JSON
    // numbers but print differently.
    EXPECT_EQ(a.value.dump(), c.result.dump()) << c.command;
  }
}

TEST_F(DispatchTest, UnknownAndUnbuiltNamesAreNotHandled) {
  // "get_settings" is a listed command, but this table has no handler for it, so it is treated
  // like a misspelt name. dispatch returns false and leaves the callback uncalled, which makes the
  // return value the only sign.
  for (const char* name : {"set_autostar", "Set_autostart", "nonsense", "get_settings"}) {
    auto a = call(name, Json::object());
    EXPECT_FALSE(handled) << name;
    EXPECT_EQ(a.calls, 0) << name;
  }
  EXPECT_EQ(ran.load(), 0);
}

TEST_F(DispatchTest, TasksRunOffTheCallingThread) {
  std::atomic<int> answered{0};
  std::string thread;
  EXPECT_TRUE(app::dispatch(table, "sync", Json::object(), [&](Result<Json> r) {
    // Written on the thread that answers and read by the test only after the drain, so the string
    // needs no lock.
    thread = r->at("thread").dump();
    answered.fetch_add(1);
  }));
  rt::drain();
  EXPECT_EQ(answered.load(), 1);
  EXPECT_NE(thread, Json(std::hash<std::thread::id>{}(std::this_thread::get_id())).dump());
}

// The commands that run in order never run on the caller's thread (the
// window's), answer in the order asked, and a search's first-page read that
// a newer first-page read of its folder has overtaken answers empty, unread.
TEST(OrderedDispatch, RunOffTheCallerInOrderAndDropTypedOverSearches) {
  testing_support::AppFixture fixture;
  app::CommandTable table;
  // Guards `threads`, `reads` and `answers`, which handlers and callbacks fill away from the
  // test's thread.
  std::mutex mu;
  std::set<std::thread::id> threads;
  std::vector<std::string> reads, answers;
  // Keeps "counts" blocked until the test has asked for everything else. The future is shared
  // because a shared_future can be copied into the handler, which a plain future cannot.
  std::promise<void> gate;
  std::shared_future<void> open = gate.get_future().share();
  auto seen = [&] {
    std::lock_guard lock(mu);
    threads.insert(std::this_thread::get_id());
  };
  // A command held up (say by a keyring prompt) holds the ones after it, not the caller.
  table.add("counts", [&, open](app::Call&) -> app::Reply {
    seen();
    open.wait();
    return Json("counts");
  });
  table.add("save_prefs", [&](app::Call& c) -> app::Reply {
    // seen() takes and releases the mutex itself, so it must run before a handler locks it;
    // std::mutex cannot be locked twice by one thread.
    seen();
    return c.args.value("prefs");
  });
  table.add("list_messages", [&](app::Call& c) -> app::Reply {
    seen();
    // The values are used without a check because every request below passes both keys as strings.
    // A `before` adds a third element, so a later page is told from a first page in `reads`.
    Json key = Json::array({*c.args.text("folder"), *c.args.text("search")});
    if (auto before = *c.args.opt_integer("before")) key.push_back(*before);
    std::lock_guard lock(mu);
    reads.push_back(key.dump());
    return key;
  });
  // Each answer is appended as text when it arrives, so the vector's order is the order of
  // answering. The callbacks refer to locals of the test, which the drain below keeps in scope
  // long enough.
  auto ask = [&](const char* name, Json args) {
    EXPECT_TRUE(app::dispatch(table, name, args, [&](Result<Json> r) {
      std::lock_guard lock(mu);
      answers.push_back(r.ok() ? r->dump() : r.error());
    }));
  };
  auto list = [](const char* folder, const char* search) { return Json{{"folder", folder}, {"search", search}}; };
  // Goes first to hold up the queue. All later requests are then waiting together, so which
  // searches are overtaken does not depend on timing.
  ask("counts", Json::object());
  ask("save_prefs", Json{{"prefs", 1}});
  ask("list_messages", list("inbox", ""));     // no search: never dropped
  ask("list_messages", list("inbox", "a"));    // typed over by "ab"
  ask("list_messages", list("sent", "x"));     // another folder
  ask("list_messages", list("inbox", "ab"));   // typed over by "abc"
  ask("list_messages", Json{{"folder", "inbox"}, {"search", "a"}, {"before", 5}});  // a later page
  ask("list_messages", list("inbox", "abc"));
  ask("save_prefs", Json{{"prefs", 2}});
  {
    std::lock_guard lock(mu);
    EXPECT_TRUE(answers.empty()) << "every command waits behind the held one, none ran on the caller";
  }
  // The gate must open before the drain, which would otherwise wait on a command that cannot
  // finish.
  gate.set_value();
  rt::drain();
  // Nine requests give nine answers in the order asked. The searches for "a" and "ab" in the inbox
  // are overtaken by "abc" and answer [] in their own places; the search in "sent" and the page
  // before 5 are not.
  EXPECT_EQ(answers, (std::vector<std::string>{R"("counts")", "1", R"(["inbox",""])", "[]", R"(["sent","x"])",
                                               "[]", R"(["inbox","a",5])", R"(["inbox","abc"])", "2"}));
  // Four of the six list requests reached the handler, so the two overtaken ones were dropped
  // before it ran.
  EXPECT_EQ(reads, (std::vector<std::string>{R"(["inbox",""])", R"(["sent","x"])", R"(["inbox","a",5])",
                                             R"(["inbox","abc"])"}));
  EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
}

TEST_F(DispatchTest, CommandsNeedingStateWaitForItsRegistration) {
  // Takes away the state that the fixture registered. switch_account is listed as needing one, so
  // it is answered with an error and its handler is not entered.
  app::set_state(nullptr);
  auto a = call("switch_account", Json{{"id", "a1"}});
  EXPECT_TRUE(handled);
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.error, "Programa dar nepasiruošusi");
  // Checked before the next call, which does run its handler and raises the count.
  EXPECT_EQ(ran.load(), 0);
  // A command without state runs regardless.
  EXPECT_TRUE(call("set_autostart", Json{{"enabled", true}}).ok);
}

TEST_F(DispatchTest, ErrorsPassUnchangedAndExceptionsBecomeErrors) {
  // Unlike argument errors, a handler's own error gets no command name or prefix, so its bracketed
  // tag stays at the very start.
  auto limit = call("open_link", Json{{"url", "x"}});
  EXPECT_EQ(limit.error, "[gmail-limit] Gmail laikinai riboja užklausas");
  auto boom = call("get_autostart", Json::object());
  // The exception gives exactly one answer, with the text of what() after a fixed prefix.
  EXPECT_EQ(boom.calls, 1);
  EXPECT_EQ(boom.error, "Vidinė klaida: boom");
}

TEST(CommandTable, RegisteringAnUnknownOrRepeatedNameStops) {
  // In this style the death test starts the test program anew for the child instead of only
  // forking, which matters where other threads may be running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        app::CommandTable t;
        t.add("no_such_command", [](app::Call&) -> app::Reply { return Json(nullptr); });
      },
      "no such command");
  // "data_dir" is a listed name, so the first add passes and the second one stops the process. The
  // pattern tells this stop from the one for an unknown name.
  EXPECT_DEATH(
      {
        app::CommandTable t;
        t.add("data_dir", [](app::Call&) -> app::Reply { return Json(nullptr); });
        t.add("data_dir", [](app::Call&) -> app::Reply { return Json(nullptr); });
      },
      "registered twice");
}

}  // namespace
