#include "sync/loop.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <map>
#include <set>
#include <stdexcept>

#include "db/batch.h"
#include "db/store_fixture.h"
#include "mail/send_record.h"
#include "sync/store_fixture.h"

namespace {

using mailsync::Notice;

// A fake world for the loop: a clock that only the sleeper and the fake
// actions move, one or two mailbox stores, and recorded effects.
struct Loop : ::testing::Test {
  testing_support::TempDir dir;
  std::map<std::string, db::DbPtr> boxes{{"main", testing_support::open_store(dir, "main.sqlite3")},
                                         {"a1", testing_support::open_store(dir, "a1.sqlite3")}};
  std::string active = "main";
  // Time as it passes (the steady clock); the wall clock is it moved by
  // `wall_shift`, which a test sets to turn the system's clock.
  int64_t clock = 1'800'000'000'000;
  int64_t wall_shift = 0;
  std::vector<int64_t> run_starts;
  std::vector<std::string> effects;  // notifications, events, sends and returns in order
  // payload -> errors to give, in turn
  std::map<std::string, std::vector<std::string>> send_results;
  // The kinds their makers give those errors (any other text: other).
  const std::map<std::string, ErrKind> kinds = {
      {"Tinklo klaida: Timeout was reached", ErrKind::network},
      {"SMTP klaida (laikina): Couldn't connect to server", ErrKind::network},
      {"Neprisijungta prie Gmail", ErrKind::signed_out},
      {"IMAP klaida: Tinklo klaida: ryšys nutrūko", ErrKind::network},
      {"SMTP klaida: 552 Message size exceeds fixed limit", ErrKind::refused},
  };
  Err made(const std::string& text) const {
    auto it = kinds.find(text);
    return err(it == kinds.end() ? ErrKind::other : it->second, text);
  }
  std::map<std::string, std::vector<std::string>> copy_results;
  std::vector<std::string> kinds_while_sending;
  std::set<std::string> shown_sent;  // payloads the server shows as sent
  int flushes = 0;

  mailsync::LoopEnv env() {
    mailsync::LoopEnv e;
    e.now_ms = [this] { return clock + wall_shift; };
    e.steady_ms = [this] { return clock; };
    e.sleep = [this](std::chrono::milliseconds d) { clock += d.count(); };
    e.active = [this]() -> Result<mailsync::ActiveBox> { return mailsync::ActiveBox{active, boxes[active]}; };
    e.remind = [this](int64_t now) { run_starts.push_back(now); };
    e.send = [this](const std::string& payload, const mailsync::OnAccepted& accepted) -> Status {
      effects.push_back("send " + payload);
      for (const auto& i : items(active))
        if (i.payload == payload) kinds_while_sending.push_back(i.kind);
      auto& queue = send_results[payload];
      if (queue.empty()) {
        accepted();
        return ok();
      }
      std::string r = queue.front();
      queue.erase(queue.begin());
      if (r.rfind("slow", 0) == 0) {
        clock += 50'000;
        return ok();
      }
      if (r == "switch") {
        active = "a1";
        return ok();
      }
      return made(r);
    };
    e.file_sent_copy = [this](const std::string& payload) -> Status {
      effects.push_back("copy " + payload);
      auto& queue = copy_results[payload];
      if (queue.empty()) return ok();
      std::string r = queue.front();
      queue.erase(queue.begin());
      return made(r);
    };
    e.was_sent = [this](const std::string& payload) -> Result<bool> { return shown_sent.count(payload) > 0; };
    e.unsnooze = [this](const std::string& thread) -> Status {
      effects.push_back("unsnooze " + thread);
      return ok();
    };
    e.flush_usage = [this] { ++flushes; };
    e.notify = [this](const Notice& n) { effects.push_back("notice " + n.title + " | " + n.body); };
    e.emit = [this](const std::string& ev) { effects.push_back("event " + ev); };
    return e;
  }

  int64_t add(const std::string& kind, int64_t run_at, const std::string& payload, const std::string& label,
              const std::string& box = "main") {
    auto id = boxes[box]->add_scheduled(kind, run_at, payload, label);
    EXPECT_TRUE(id.ok());
    return id.value_or(0);
  }
  std::vector<db::Scheduled> items(const std::string& box = "main") {
    return boxes[box]->list_scheduled().value_or({});
  }
  // Makes removals of scheduled items fail, or work again.
  void block_removals(bool on) {
    sqlite3* c = nullptr;
    ASSERT_EQ(sqlite3_open((dir / "main.sqlite3").c_str(), &c), SQLITE_OK);
    const char* sql = on ? "CREATE TRIGGER keep BEFORE DELETE ON scheduled BEGIN SELECT RAISE(ABORT, 'kept'); END;"
                         : "DROP TRIGGER keep;";
    EXPECT_EQ(sqlite3_exec(c, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(c);
    sqlite3_close(c);
  }
};

TEST_F(Loop, RunsOnceAtStartThenThirtySecondsAfterEachRunEnds) {
  add("send", clock, "slow", "lėtas");
  send_results["slow"] = {"slow"};
  int64_t start = clock;
  mailsync::background_loop(env(), 3);
  ASSERT_EQ(run_starts.size(), 3u);
  EXPECT_EQ(run_starts[0], start);
  EXPECT_EQ(run_starts[1], start + 80'000);  // 50 s of sending, then the pause
  EXPECT_EQ(run_starts[2], start + 110'000);
  EXPECT_EQ(flushes, 3);
}

TEST_F(Loop, ItemDueAtTheRunStartRunsAndOneMillisecondLaterWaits) {
  add("snooze", clock, "t-now", "dabar");
  add("snooze", clock + 1, "t-later", "vėliau");
  mailsync::run_due(env());
  EXPECT_EQ(effects, (std::vector<std::string>{"unsnooze t-now", "notice Atidėtas laiškas grįžo | dabar",
                                               "event mail-changed"}));
  ASSERT_EQ(items().size(), 1u);
  EXPECT_EQ(items()[0].payload, "t-later");
  effects.clear();
  clock += 30'000;
  mailsync::run_due(env());
  EXPECT_EQ(effects.front(), "unsnooze t-later");
  EXPECT_TRUE(items().empty());
}

TEST_F(Loop, TwoDueItemsGiveTwoEventsInOrder) {
  add("send", clock - 10, "second", "Antras → b@x.lt");
  add("send", clock - 20, "first", "Pirmas → a@x.lt");
  mailsync::run_due(env());
  EXPECT_EQ(effects, (std::vector<std::string>{
                         "send first", "notice Suplanuotas laiškas išsiųstas | Pirmas → a@x.lt", "event mail-changed",
                         "send second", "notice Suplanuotas laiškas išsiųstas | Antras → b@x.lt", "event mail-changed"}));
  EXPECT_TRUE(items().empty());
}

TEST_F(Loop, PassingFailuresAreKeptAndRetriedSilently) {
  add("send", clock, "p", "Laiškas → a@x.lt");
  send_results["p"] = {"Tinklo klaida: Timeout was reached", "SMTP klaida (laikina): Couldn't connect to server",
                       "Neprisijungta prie Gmail"};
  for (int run = 0; run < 3; ++run) {
    mailsync::run_due(env());
    ASSERT_EQ(items().size(), 1u) << run;
    EXPECT_EQ(items()[0].kind, "send");
    EXPECT_FALSE(items()[0].error.empty()) << run;  // late, and its row tells why
  }
  EXPECT_EQ(items()[0].error, "Neprisijungta prie Gmail");
  // No notice; the page is told when the reason changes.
  EXPECT_EQ(effects, (std::vector<std::string>{"send p", "event mail-changed", "send p", "event mail-changed",
                                               "send p", "event mail-changed"}));
  send_results["p"] = {"Neprisijungta prie Gmail"};
  mailsync::run_due(env());
  EXPECT_EQ(effects.back(), "send p");
  effects.clear();
  // Claimed in the store while it went out, given back after each failure.
  EXPECT_EQ(kinds_while_sending, (std::vector<std::string>(4, mailsync::kSendingKind)));
  mailsync::run_due(env());
  EXPECT_TRUE(items().empty());
  EXPECT_EQ(effects.back(), "event mail-changed");
}

TEST_F(Loop, PermanentFailureIsReportedOnceAndTheMessageKept) {
  add("send", clock - 5, "ok", "Geras → a@x.lt");
  add("send", clock, R"({"to":" "})", "(be temos) →  ");
  send_results[R"({"to":" "})"] = {"Nenurodytas gavėjas"};
  mailsync::run_due(env());
  EXPECT_EQ(effects, (std::vector<std::string>{
                         "send ok", "notice Suplanuotas laiškas išsiųstas | Geras → a@x.lt", "event mail-changed",
                         R"(send {"to":" "})",
                         "notice Nepavyko įvykdyti suplanuoto veiksmo | (be temos) →  : Nenurodytas gavėjas"}));
  // The send is out of the loop's way but its message is still there.
  auto left = items();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].kind, mailsync::kFailedSendKind);
  EXPECT_EQ(left[0].payload, R"({"to":" "})");
  EXPECT_EQ(left[0].label, "(be temos) →  ");
  EXPECT_EQ(left[0].error, "Nenurodytas gavėjas");
  effects.clear();
  clock += 30'000;
  mailsync::run_due(env());
  EXPECT_TRUE(effects.empty());
}

TEST_F(Loop, WithoutASenderSendsWaitAndSnoozesStillReturn) {
  add("send", clock - 1, "later", "x");
  add("snooze", clock, "t1", "y");
  auto e = env();
  e.send = nullptr;
  mailsync::run_due(e);
  ASSERT_EQ(items().size(), 1u);
  EXPECT_EQ(items()[0].kind, "send");
  EXPECT_EQ(effects.front(), "unsnooze t1");
}

TEST_F(Loop, OtherKindsAreRemovedSilentlyWithAnEvent) {
  add("mystery", clock, "x", "?");
  mailsync::run_due(env());
  EXPECT_EQ(effects, (std::vector<std::string>{"event mail-changed"}));
  EXPECT_TRUE(items().empty());
}

TEST_F(Loop, AFailedRemovalAfterASendNeverSendsAgain) {
  add("send", clock, "once", "Vienas → a@x.lt");
  block_removals(true);
  mailsync::run_due(env());
  ASSERT_EQ(items().size(), 1u);
  clock += 30'000;
  mailsync::run_due(env());
  block_removals(false);
  clock += 30'000;
  mailsync::run_due(env());
  EXPECT_TRUE(items().empty());
  EXPECT_EQ(std::count(effects.begin(), effects.end(), "send once"), 1);
}

// Killed at each step of a send, the next start never sends it twice, files
// the Sent copy of a delivered message and keeps one in doubt for the user,
// apart from refused ones, unless the server shows it as sent.
TEST_F(Loop, ASendInterruptedAtEachStepIsFinishedByTheNextRunAsFarAsItIsKnown) {
  const std::string doubt =
      "notice Suplanuotas laiškas galėjo būti išsiųstas | Vienas → a@x.lt: siuntimas nutrūko serveriui dar "
      "nepatvirtinus, ar laišką priėmė, todėl jis nesiunčiamas dar kartą; aplanke „Išsiųsti“ jo nerasta. Laiškas "
      "laikomas sąraše „Suplanuoti“: išsiųskite jį iš naujo, tik jei gavėjas jo negavo.";
  const std::string copied =
      "notice Suplanuotas laiškas išsiųstas | Vienas → a@x.lt (siuntimas buvo nutrūkęs, kai serveris laišką jau "
      "priėmė; kopija įdėta į „Išsiųsti“)";
  struct Case {
    const char* step;
    const char* kind_left;
    std::vector<std::string> next;  // what the next two runs do
    const char* kind_after;         // "" when the item is gone
    bool server_shows = false;      // the message, by its Message-ID
  };
  const std::vector<Case> cases = {
      {"claimed", mailsync::kSendingKind, {doubt, "event mail-changed"}, mailsync::kInterruptedSendKind},
      {"accepted", mailsync::kSendingKind, {doubt, "event mail-changed"}, mailsync::kInterruptedSendKind},
      {"accepted", mailsync::kSendingKind, {"copy once", copied, "event mail-changed"}, "", true},
      {"marked", mailsync::kAcceptedKind, {"copy once", copied, "event mail-changed"}, ""},
      {"carried-out", mailsync::kAcceptedKind, {"copy once", copied, "event mail-changed"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.step) + (c.server_shows ? ", shown as sent" : ""));
    ASSERT_TRUE(boxes["main"]->clear_scheduled().ok());
    effects.clear();
    shown_sent.clear();
    if (c.server_shows) shown_sent.insert("once");
    add("send", clock - 1, "once", "Vienas → a@x.lt");
    auto e = env();
    e.at_step = [&](const db::Scheduled&, std::string_view step) {
      if (step == c.step) throw std::runtime_error("killed");
    };
    EXPECT_THROW(mailsync::run_due(e), std::runtime_error);
    ASSERT_EQ(items().size(), 1u);
    EXPECT_EQ(items()[0].kind, c.kind_left);
    effects.clear();

    clock += 30'000;
    mailsync::run_due(env());
    mailsync::run_due(env());
    EXPECT_EQ(effects, c.next);
    if (*c.kind_after) {
      ASSERT_EQ(items().size(), 1u);
      EXPECT_EQ(items()[0].kind, c.kind_after);
      EXPECT_EQ(items()[0].payload, "once");
    } else {
      EXPECT_TRUE(items().empty());
    }
  }
}

TEST_F(Loop, ASentCopyThatCannotBeFiledYetWaitsAndOneThatNeverCanIsTold) {
  add("accepted", clock - 1, "net", "Tinklas → a@x.lt");
  copy_results["net"] = {"IMAP klaida: Tinklo klaida: ryšys nutrūko", "IMAP klaida: aplanko sukurti nepavyko"};
  mailsync::run_due(env());
  ASSERT_EQ(items().size(), 1u);
  EXPECT_EQ(items()[0].kind, mailsync::kAcceptedKind);
  mailsync::run_due(env());
  EXPECT_TRUE(items().empty());
  EXPECT_EQ(effects, (std::vector<std::string>{
                         "copy net", "copy net",
                         "notice Suplanuotas laiškas išsiųstas | Tinklas → a@x.lt (serveris laišką priėmė, bet jo "
                         "kopijos į „Išsiųsti“ įdėti nepavyko: IMAP klaida: aplanko sukurti nepavyko)",
                         "event mail-changed"}));
}

TEST_F(Loop, AFailedSendGoesOutAgainOnlyWhenAsked) {
  auto failed = add(mailsync::kFailedSendKind, clock - 60'000, "again", "Vėl → a@x.lt");
  auto waiting = add("send", clock + 60'000, "later", "Vėliau → a@x.lt");
  mailsync::run_due(env());
  EXPECT_TRUE(effects.empty());

  // Only a failed send can be sent again, and only once.
  for (auto id : {waiting, int64_t{999}}) {
    auto refused = mailsync::send_again(env(), id);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "Šio laiško nėra tarp nepavykusių");
  }
  send_results["again"] = {"SMTP klaida: 552 Message size exceeds fixed limit"};
  auto first = mailsync::send_again(env(), failed);
  ASSERT_FALSE(first.ok());
  EXPECT_EQ(first.error(), "SMTP klaida: 552 Message size exceeds fixed limit");
  ASSERT_EQ(items().size(), 2u);
  EXPECT_EQ(items()[0].kind, mailsync::kFailedSendKind);

  EXPECT_TRUE(mailsync::send_again(env(), failed).ok());
  ASSERT_EQ(items().size(), 1u);
  EXPECT_EQ(items()[0].id, waiting);
  EXPECT_EQ(std::count(effects.begin(), effects.end(), "send again"), 2);
  EXPECT_EQ(effects.back(), "event mail-changed");
}

// "Siųsti dabar" on a send that may have gone out: one the server shows as
// sent is finished without a second copy; one it does not show goes out once.
TEST_F(Loop, AnInterruptedSendPressedAgainGoesOutOnlyWhenTheServerLacksIt) {
  const struct {
    bool shown;
    int sends;
  } cases[] = {{true, 0}, {false, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    ASSERT_TRUE(boxes["main"]->clear_scheduled().ok());
    effects.clear();
    shown_sent.clear();
    if (c.shown) shown_sent.insert("doubt");
    auto id = add(mailsync::kInterruptedSendKind, clock - 60'000, "doubt", "Abejonė → a@x.lt");
    mailsync::run_due(env());
    EXPECT_TRUE(effects.empty());  // runs never send it by themselves
    ASSERT_TRUE(mailsync::send_again(env(), id).ok());
    EXPECT_TRUE(items().empty());
    EXPECT_EQ(std::count(effects.begin(), effects.end(), "send doubt"), c.sends);
    EXPECT_EQ(std::count(effects.begin(), effects.end(), "copy doubt"), c.shown ? 1 : 0);
  }
}

// A send this process is carrying out right now (from the compose view) is
// left alone by a run, rather than taken for one a kill interrupted.
TEST_F(Loop, ASendInFlightHereIsNotTakenForAnInterruptedOne) {
  auto id = add(mailsync::kSendingKind, clock - 1, "live", "Dabar → a@x.lt");
  {
    auto here = mail::SendingHere::hold(boxes["main"].get(), [&] { return std::optional<int64_t>(id); });
    ASSERT_TRUE(here);
    mailsync::run_due(env());
    EXPECT_TRUE(effects.empty());
    EXPECT_EQ(items()[0].kind, mailsync::kSendingKind);
  }
  mailsync::run_due(env());
  EXPECT_EQ(items()[0].kind, mailsync::kInterruptedSendKind);
}

TEST_F(Loop, AnItemCancelledOrClaimedAfterTheListWasReadIsNotSent) {
  for (const char* what : {"cancelled", "claimed by another process"}) {
    SCOPED_TRACE(what);
    auto id = add("send", clock - 1, "late", "x");
    auto e = env();
    int calls = 0;
    e.active = [&]() -> Result<mailsync::ActiveBox> {
      // The second look comes after the list was read, just before the item.
      if (++calls == 2) {
        if (std::string(what) == "cancelled")
          EXPECT_TRUE(boxes["main"]->remove_scheduled(id).ok());
        else
          EXPECT_TRUE(boxes["main"]->change_scheduled_kind(id, "send", mailsync::kSendingKind).value());
      }
      return mailsync::ActiveBox{active, boxes[active]};
    };
    mailsync::run_due(e);
    EXPECT_TRUE(effects.empty());
    (void)boxes["main"]->remove_scheduled(id);
  }
}

TEST_F(Loop, StopsWhenAnotherMailboxBecomesActive) {
  add("send", clock - 2, "switch", "pirmas");
  add("send", clock - 1, "left", "antras");
  add("snooze", clock, "t-other", "kitos dėžutės", "a1");
  send_results["switch"] = {"switch"};
  mailsync::run_due(env());
  EXPECT_EQ(std::count(effects.begin(), effects.end(), "send left"), 0);
  ASSERT_EQ(items().size(), 1u);  // waits until "main" is active again
  EXPECT_EQ(items("a1").size(), 1u);
  clock += 30'000;
  mailsync::run_due(env());  // now "a1"'s item runs
  EXPECT_TRUE(items("a1").empty());
  EXPECT_EQ(items().size(), 1u);
}

// With every mailbox given, each one's due sends and snooze returns are
// carried out while another is shown, each acting for its own mailbox; a
// mailbox with nothing due is left alone, and what is not due yet waits.
TEST_F(Loop, CarriesOutTheDueItemsOfEveryMailboxWhicheverIsShown) {
  add("send", clock - 5, "from-main", "pagrindinės", "main");
  add("send", clock - 3, "from-a1", "kitos dėžutės", "a1");
  add("snooze", clock - 1, "t-a1", "grįžta", "a1");
  add("send", clock + 60'000, "later-a1", "vėliau", "a1");
  std::string acting;
  std::vector<std::string> acted;
  auto e = env();
  e.boxes = [this] {
    return std::vector<mailsync::ActiveBox>{{"main", boxes["main"]}, {"a1", boxes["a1"]}};
  };
  e.within = [&](const mailsync::ActiveBox& box, const std::function<void()>& work) {
    acting = box.account_id;
    work();
    acting.clear();
  };
  auto send = e.send;
  e.send = [&](const std::string& payload, const mailsync::OnAccepted& accepted) {
    acted.push_back(payload + "@" + acting);
    return send(payload, accepted);
  };
  auto unsnooze = e.unsnooze;
  e.unsnooze = [&](const std::string& thread) {
    acted.push_back(thread + "@" + acting);
    return unsnooze(thread);
  };
  std::vector<std::string> notice_boxes;
  e.notify = [&](const Notice& n) { notice_boxes.push_back(n.account_id); };

  for (const char* shown : {"main", "a1"}) {
    SCOPED_TRACE(shown);
    active = shown;
    mailsync::run_due(e);
  }
  EXPECT_EQ(acted, (std::vector<std::string>{"from-main@main", "from-a1@a1", "t-a1@a1"}));
  EXPECT_EQ(notice_boxes, (std::vector<std::string>{"main", "a1", "a1"}));
  EXPECT_TRUE(items("main").empty());
  ASSERT_EQ(items("a1").size(), 1u);
  EXPECT_EQ(items("a1")[0].payload, "later-a1");
}

// The system's clock set back (or forward) an hour during the pause's idle
// work, and a snooze made just after by the new time: the next run starts
// 30 s after the last one ended, not an hour later (or at once), and
// returns it.
TEST_F(Loop, PauseLastsThirtySecondsWhenTheWallClockIsTurned) {
  for (int64_t turn : {-3'600'000, 3'600'000}) {
    wall_shift = 0;
    std::vector<int64_t> steady_starts;
    auto e = env();
    bool turned = false;
    e.idle_step = [&] {
      if (!turned) {
        wall_shift = turn;
        add("snooze", clock + wall_shift + 10'000, "t-due", "grįžta");
      }
      turned = true;
      clock += 10;
      return true;
    };
    e.remind = [&](int64_t) { steady_starts.push_back(clock); };
    effects.clear();
    mailsync::background_loop(e, 2);
    ASSERT_EQ(steady_starts.size(), 2u) << turn;
    EXPECT_EQ(steady_starts[1] - steady_starts[0], 30'000) << turn;
    ASSERT_FALSE(effects.empty()) << turn;
    EXPECT_EQ(effects.front(), "unsnooze t-due") << turn;
    EXPECT_TRUE(items().empty()) << turn;
    clock += 1'000'000;
  }
}

// The pause does the idle work in steps, each followed by a gap; the runs
// keep their times, and a pause with more work than it lasts leaves the
// rest for the next one.
TEST_F(Loop, IdleWorkRunsInStepsInsideThePauses) {
  struct Case {
    int steps_of_work;
    int64_t step_ms;
    std::vector<int> steps_per_pause;
  } cases[] = {
      {0, 10, {1, 1, 1}},              // nothing to do: one step says so each pause
      {5, 10, {6, 1, 1}},              // done in the first pause
      {6000, 10, {2500, 2500, 1001}},  // 2,500 steps of 10 ms and their gaps of 2 ms fill a pause
  };
  for (const auto& c : cases) {
    int left = c.steps_of_work;
    std::vector<int> steps;
    auto e = env();
    e.idle_step = [&] {
      ++steps.back();
      clock += c.step_ms;
      if (left == 0) return false;
      --left;
      return true;
    };
    e.remind = [&](int64_t now) {
      run_starts.push_back(now);
      steps.push_back(0);
    };
    run_starts.clear();
    int64_t start = clock;
    mailsync::background_loop(e, 3);
    EXPECT_EQ(steps, c.steps_per_pause) << c.steps_of_work;
    ASSERT_EQ(run_starts.size(), 3u);
    EXPECT_EQ(run_starts[1], start + 30'000);
    EXPECT_EQ(run_starts[2], start + 60'000);
    clock = start + 1'000'000;
  }
}

// The store's own step as the idle work: the active mailbox's substring
// index is filled while the loop pauses.
TEST_F(Loop, IdleWorkFillsTheActiveStoresSubstringIndex) {
  ASSERT_TRUE(boxes["main"]->write_batch([&](db::Batch& b) -> Status {
    for (int i = 0; i < 700; ++i) {
      db::Message m;
      m.id = "m" + std::to_string(i);
      m.thread_id = "t" + std::to_string(i);
      m.subject = "Sąskaita " + std::to_string(i);
      m.internal_date = i;
      m.labels = "INBOX";
      TB_TRY(b.upsert(m));
    }
    return ok();
  }).ok());
  auto e = env();
  e.idle_step = [&] {
    clock += 20;
    auto left = boxes[active]->index_substrings(300);
    return left.ok() && *left;
  };
  mailsync::background_loop(e, 1);
  const std::string path = (dir / "main.sqlite3").string();
  EXPECT_EQ(dbtest::raw_query(path, "SELECT below FROM msg_sub_cursor")[0][0], "701");
  EXPECT_TRUE(dbtest::index_matches_rows(path, "msg_sub"));
  auto page = boxes["main"]->list("all", "Sąskaita 69", 20, std::nullopt);
  ASSERT_TRUE(page.ok());
  EXPECT_EQ(page->size(), 11u);
}

}  // namespace
