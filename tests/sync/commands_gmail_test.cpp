// The synchronisation commands through the dispatcher against the fake Google.
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <map>
#include <set>

#include "app/app_state.h"
#include "app/commands.h"
#include "app/dispatch.h"
#include "util/runtime.h"
#include "app/state_registry.h"
#include "fakes/google_fake.h"
#include "gmail/backoff.h"
#include "gmail/client.h"
#include "secrets/secrets.h"
#include "support/app_fixture.h"
#include "support/list_paging.h"
#include "mail/send_input.h"
#include "sync/invites.h"
#include "sync/jobs.h"
#include "sync/loop.h"

namespace {

using app::Json;

// Keeps notifications as (title, body) pairs. The lock covers calls from other threads; the tests
// read `shown` without it, after the command's tasks are done.
struct RecordingNotifier : platform::Notifier {
  std::mutex mu;
  std::vector<std::pair<std::string, std::string>> shown;
  void notify(const std::string& t, const std::string& b) override {
    std::lock_guard l(mu);
    shown.emplace_back(t, b);
  }
};

std::string raw(const std::string& from, const std::string& subject) {
  return "From: " + from + "\r\nTo: me@example.lt\r\nSubject: " + subject +
         "\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nSveiki\r\n";
}

// Declaration order matters here: the AppFixture takes the endpoints of `google`, and `state`
// comes from the AppFixture, so each must be built after the one it uses.
struct GmailCommands : ::testing::Test {
  fakes::FakeGoogle google;
  testing_support::AppFixture f{google.endpoints()};
  std::shared_ptr<RecordingNotifier> notifier = std::make_shared<RecordingNotifier>();
  std::shared_ptr<AppState> state = f.state_ptr();
  const std::string me = "me@example.lt";

  // Clears the process-wide flags first, since a back-off left by the rate-limit test would refuse
  // the next test's sync. Then it signs the mailbox in: client id and address go to the settings,
  // client secret and refresh token to the secret store.
  void SetUp() override {
    gmail::BACKOFF_UNTIL = 0;
    gmail::BACKOFF_SECS = 0;
    mailsync::INVITES_RUNNING = false;
    google.set_client("cid", "csecret");
    google.add_user(me);
    ASSERT_TRUE(state->set("google_client_id", "cid").ok());
    ASSERT_TRUE(secrets::set("google_client_secret", "csecret").ok());
    ASSERT_TRUE(secrets::set(state->account().secret_key(), google.issue_refresh_token(me)).ok());
    ASSERT_TRUE(state->set("account_email", me).ok());
    state->set_jobs_env({.notifier = notifier});
  }
  void TearDown() override {
    // Lets running tasks finish while the fake server and the state they work with still exist.
    rt::drain();
  }

  // Folds the three outcomes into one Result: an unknown command and a failed one both become
  // errors, so a test needs to look only at ok() and error().
  Result<Json> call(const std::string& name, Json args = Json::object()) {
    auto a = f.call(name, args);
    if (!a.handled) return err("not found");
    if (!a.ok) return err(a.error);
    return a.value;
  }
  // Without waiting for the tasks the command started.
  Result<Json> call_only(const std::string& name) {
    std::promise<Result<Json>> p;
    auto fut = p.get_future();
    app::command_dispatcher(name, Json::object(), [&p](Result<Json> r) { p.set_value(std::move(r)); });
    // Blocks until the callback has delivered the result. The callback holds `p` by reference, so
    // returning earlier would leave it pointing at a dead promise.
    return fut.get();
  }
};

TEST_F(GmailCommands, FirstSyncIsFullThenNewMailIsAnnounced) {
  google.add_message(me, raw("Ona <ona@example.lt>", "Pirmas"), {"INBOX", "UNREAD"});
  auto r = call("sync");
  ASSERT_TRUE(r.ok()) << r.error();
  // The first sync counts the message as changed but leaves new_mail empty, so mail that was there
  // before the program is not announced.
  EXPECT_EQ(r->dump(), R"({"changed":1,"new_mail":[],"full":true})");
  EXPECT_TRUE(notifier->shown.empty());

  google.add_message(me, raw("Jonas <jonas@example.lt>", "Antras"), {"INBOX", "UNREAD"});
  // The mailbox's own address in another letter case: it counts towards the 2 changed messages but
  // is not announced, so new_mail holds Jonas alone.
  google.add_message(me, raw("Aš <ME@Example.LT>", "Sau"), {"INBOX", "UNREAD"});
  r = call("sync");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_FALSE((*r)["full"].get<bool>());
  EXPECT_EQ((*r)["changed"].get<int>(), 2);
  ASSERT_EQ((*r)["new_mail"].size(), 1u);
  EXPECT_EQ((*r)["new_mail"][0]["from"], "Jonas <jonas@example.lt>");
  ASSERT_EQ(notifier->shown.size(), 1u);
  EXPECT_EQ(notifier->shown[0], (std::pair<std::string, std::string>{"Jonas", "Antras"}));
}

// A message the history reports as added but that was stored meanwhile,
// given other labels on the server: the sync ends with the server's labels.
TEST_F(GmailCommands, LabelsGivenOnTheServerReachAMessageStoredMeanwhile) {
  const std::vector<std::string> ways = {"fill_folder", "search_remote", "sync killed before saving"};
  for (const auto& way : ways) {
    SCOPED_TRACE(way);
    ASSERT_TRUE(call("sync").ok());
    // The position in the history before the message exists; the third way goes back to it.
    const std::string before = state->setting("history_id");
    std::string id = google.add_message(me, raw("Aš <me@example.lt>", "Išsiųstas " + way), {"SENT"});
    if (way == "fill_folder") {
      ASSERT_TRUE(call("fill_folder", {{"folder", "sent"}}).ok());
    } else if (way == "search_remote") {
      ASSERT_TRUE(call("search_remote", {{"query", "Išsiųstas"}}).ok());
    } else {
      ASSERT_TRUE(call("sync").ok());
      // Leaves the state of a sync that stored the message but ended before saving its new history
      // id, so the next sync is told of the same addition again.
      ASSERT_TRUE(state->db()->set_setting("history_id", before).ok());
    }
    ASSERT_EQ(state->db()->labels_of(id), std::vector<std::string>{"SENT"});
    // Changed after the message was stored, so the local copy still has SENT alone until a sync
    // corrects it.
    google.modify_labels(me, id, {"INBOX", "STARRED", "UNREAD"}, {});

    // The second round starts from what the first one saved, so the labels must also survive a
    // further sync.
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(call("sync").ok());
    auto labels = state->db()->labels_of(id);
    std::sort(labels.begin(), labels.end());
    EXPECT_EQ(labels, (std::vector<std::string>{"INBOX", "SENT", "STARRED", "UNREAD"}));
    // Looks in the folder lists as well, since the message must show up in all three and not just
    // carry the right labels.
    auto in = [&](const char* folder) {
      auto rows = state->db()->list(folder, "", 50, std::nullopt);
      return rows.ok() && std::any_of(rows->begin(), rows->end(), [&](const auto& r) { return r.id == id; });
    };
    EXPECT_TRUE(in("inbox"));
    EXPECT_TRUE(in("starred"));
    EXPECT_TRUE(in("unread"));
  }
}

// The first full sync stores the newest inbox messages and the unread ones
// of any date; paging the inbox to its end lists every message once, also
// a run of messages of one second that a page of the server cuts.
TEST_F(GmailCommands, TheInboxPagedToItsEndListsEveryMessageOnce) {
  constexpr int kMessages = 320;
  const int64_t start = 1700000000000;
  for (int i = 0; i < kMessages; ++i) {
    // One message an hour, except numbers 40 to 99, which are 10 ms apart from hour 40 on: number
    // 40 is at +0 ms and 99 at +590 ms, so all sixty share one second. Number 100 is back at hour
    // 100.
    const int64_t at = i >= 40 && i < 100 ? start + 40 * 3600000LL + (i - 40) * 10 : start + i * 3600000LL;
    std::vector<std::string> labels{"INBOX"};
    // Odd numbers below 120 are unread, which puts 60 unread messages among the oldest, where a
    // sync of just the newest inbox mail would not reach them.
    if (i < 120 && i % 2 == 1) labels.push_back("UNREAD");
    google.add_message(me, raw("Ona <ona@example.lt>", "Laiškas " + std::to_string(i)), labels, "", at);
  }
  auto r = call("sync");
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_TRUE((*r)["full"].get<bool>());

  auto paged = testing_support::page_to_end([&](const std::string& n, Json a) { return call(n, a); }, "inbox");
  EXPECT_TRUE(testing_support::listed_once(paged, kMessages));
  EXPECT_EQ(state->db()->message_count(), kMessages);
}

TEST_F(GmailCommands, StaleHistoryFallsBackToFull) {
  ASSERT_TRUE(call("sync").ok());
  // The saved history id can no longer be continued from; the sync must recover by itself with a
  // full one instead of returning an error.
  google.expire_history(me);
  auto r = call("sync");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE((*r)["full"].get<bool>());
}

// While the program was closed another device changed every kind of label
// and deleted messages, and the history id expired meanwhile: the full sync
// that follows leaves the store exactly as the server is, listed or not.
TEST_F(GmailCommands, AfterTheHistoryExpiredTheStoreMatchesTheServer) {
  google.add_label(me, "Label_1", "Projektai");
  ASSERT_TRUE(call("sync").ok());
  using L = std::vector<std::string>;
  const std::vector<L> kinds = {{"INBOX"}, {"INBOX", "UNREAD"}, {"INBOX", "STARRED"}, {"TRASH"},
                                {"Label_1"}, {"INBOX", "Label_1", "UNREAD"}, {"STARRED"}, {"UNREAD"}};
  std::vector<std::string> ids;
  // Goes through the eight kinds twice, so messages i and i + 8 start out with the same labels: 3
  // and 11 are both in TRASH.
  for (size_t i = 0; i < kinds.size() * 2; ++i)
    ids.push_back(google.add_message(me, raw("Ona <ona@example.lt>", "Laiškas " + std::to_string(i)),
                                     kinds[i % kinds.size()]));
  ASSERT_TRUE(call("sync").ok());

  auto server = [&] {
    std::map<std::string, std::set<std::string>> out;
    for (const auto& id : google.message_ids(me)) {
      // Makes the entry even when no label follows. Messages 4, 7 and 8 end up without labels, and
      // they must still count as present.
      auto& labels = out[id];
      // Held in a variable because the loop below walks a part of it; ranging over a member of a
      // temporary would read a destroyed object.
      const auto resource = google.message(me, id, "minimal");
      for (const auto& l : resource["labelIds"]) labels.insert(l.get<std::string>());
    }
    return out;
  };
  auto stored = [&] {
    std::map<std::string, std::set<std::string>> out;
    // The empty prefix selects every stored id, so messages that no folder lists are compared too.
    auto rows = state->db()->ids_with_prefix("");
    EXPECT_TRUE(rows.ok());
    for (const auto& [id, labels] : rows.value()) {
      auto list = state->db()->labels_of(id);
      out[id] = {list.begin(), list.end()};
    }
    return out;
  };
  ASSERT_EQ(stored(), server());

  // The store matched the server a moment ago; from here on the saved history id is of no use for
  // learning what changes below.
  google.expire_history(me);
  struct Change {
    size_t message;
    L add, remove;
  };
  // Entries name a message by its place in `ids`. Number 14, for example, is of kind 14 % 8 = 6,
  // {STARRED}, and gains UNREAD; adding the STARRED it already has changes nothing.
  const Change changes[] = {
      {0, {"TRASH"}, {"INBOX"}},      {1, {}, {"UNREAD"}},        {2, {}, {"STARRED"}},
      {3, {"INBOX"}, {"TRASH"}},      {4, {}, {"Label_1"}},       {5, {}, {"INBOX", "Label_1"}},
      {6, {"Label_1"}, {"STARRED"}},  {7, {}, {"UNREAD"}},        {8, {}, {"INBOX"}},
      {9, {"STARRED"}, {"UNREAD"}},   {12, {"UNREAD"}, {}},       {14, {"UNREAD", "STARRED"}, {}},
  };
  for (const auto& c : changes) google.modify_labels(me, ids[c.message], c.add, c.remove);
  // None of these is in the table above; with its twelve entries, all sixteen messages are either
  // changed or deleted.
  for (size_t gone : {10, 11, 13, 15}) google.delete_message(me, ids[gone]);

  auto r = call("sync");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE((*r)["full"].get<bool>());
  EXPECT_EQ(stored(), server());
  EXPECT_EQ(state->db()->get_setting("history_id").value_or(""), google.history_id(me));

  // The next sync starts from the new history id and keeps it so.
  r = call("sync");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_FALSE((*r)["full"].get<bool>());
  EXPECT_EQ(stored(), server());
}

// "Siųsti dabar" on a send cut short: Gmail keeps the Message-ID a sent
// message carried, so one it already has is not sent a second time.
TEST_F(GmailCommands, AnInterruptedSendGmailAlreadyHasIsNotSentAgain) {
  for (bool on_server : {true, false}) {
    SCOPED_TRACE(on_server);
    const std::string message_id = on_server ? "<jau@example.lt>" : "<dar-ne@example.lt>";
    // Counted before the copy is placed, so both cases must end at one more: with on_server the
    // copy is added here and the resend sends nothing, otherwise the resend itself adds it.
    const auto before = google.message_ids(me).size();
    if (on_server)
      google.add_message(me, "From: me@example.lt\r\nTo: ona@example.lt\r\nSubject: Kartą\r\nMessage-ID: " +
                                 message_id + "\r\n\r\nSveiki\r\n",
                         {"SENT"});
    SendInput in;
    in.to = "ona@example.lt";
    in.subject = "Kartą";
    in.body = "Sveiki";
    in.message_id = message_id;
    // Stands for the item a broken-off send leaves behind. The stored input carries the
    // Message-ID, which is what lets the resend find out whether the server has the message.
    auto id = state->db()->add_scheduled(mailsync::kInterruptedSendKind, 1, mail::send_input_to_text(in), "Kartą → ona");
    ASSERT_TRUE(id.ok());
    auto r = call("resend_scheduled", Json{{"id", *id}});
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(google.message_ids(me).size(), before + 1) << "one copy on the server, whichever way";
    EXPECT_TRUE(state->db()->list_scheduled()->empty());
  }
}

TEST_F(GmailCommands, RateLimitStartsTheBackOffForEveryMailbox) {
  // Retries after a 429 would otherwise sleep for real. The hook is shared by the whole process,
  // so the previous one is put back at the end.
  auto previous = gmail::set_retry_sleep([](std::chrono::seconds) {});
  google.fail({"GET", "/profile", 429, "", -1});
  auto r = call("sync");
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("[gmail-limit]"), std::string::npos) << r.error();
  EXPECT_EQ(gmail::BACKOFF_SECS.load(), 60);
  r = call("sync");
  ASSERT_FALSE(r.ok());
  // rfind with position 0 tests for a prefix; the seconds that follow depend on when the second
  // call runs, so they are left out.
  EXPECT_EQ(r.error().rfind("[gmail-limit] Gmail laikinai riboja užklausas – kitas bandymas po ", 0), 0u)
      << r.error();
  gmail::set_retry_sleep(previous);
}

TEST_F(GmailCommands, TwoQuickSyncsStartOneInvitationScan) {
  std::mutex mu;
  std::condition_variable cv;
  bool release = false;
  std::atomic<int> loads{0};
  // Keeps the first scan inside its load until `release` is set, so that the second sync comes
  // while the scan is running. The counter is atomic because the load runs in a background task.
  state->set_jobs_env({.notifier = notifier, .load_invite = [&](AppState&, const std::string&) -> Status {
    loads++;
    std::unique_lock l(mu);
    cv.wait(l, [&] { return release; });
    return err("Laiške nėra kvietimo");
  }});
  std::string ics =
      "From: Ona <ona@example.lt>\r\nSubject: Kvietimas\r\nMIME-Version: 1.0\r\n"
      "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\nx\r\n"
      "--b\r\nContent-Type: text/calendar; method=REQUEST; name=invite.ics\r\n"
      "Content-Disposition: attachment; filename=invite.ics\r\n\r\nBEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n--b--\r\n";
  // Dated a minute before the real time, because the scan looks only at recent messages.
  google.add_message(me, ics, {"INBOX", "UNREAD"}, "", mailsync::now_ms() - 60000);
  // call() would wait for the scan, which waits for `release` further down, and the test would
  // hang; call_only returns as soon as the sync has answered.
  ASSERT_TRUE(call_only("sync").ok());
  ASSERT_TRUE(call_only("sync").ok());
  EXPECT_TRUE(mailsync::INVITES_RUNNING.load());
  {
    // Changed under the mutex the waiting side checks it with, so the wake-up cannot fall between
    // that check and the wait.
    std::lock_guard l(mu);
    release = true;
  }
  cv.notify_all();
  rt::drain();
  EXPECT_FALSE(mailsync::INVITES_RUNNING.load());
  EXPECT_EQ(loads.load(), 1);
}

TEST_F(GmailCommands, ScheduledItemsRoundTrip) {
  Json input = {{"to", "ona@example.lt"}, {"cc", ""}, {"subject", ""}, {"body", "b"}};
  ASSERT_TRUE(call("schedule_send", {{"input", input}, {"runAt", 5}}).ok());
  auto list = call("list_scheduled");
  ASSERT_TRUE(list.ok()) << list.error();
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0]["label"], "(be temos) → ona@example.lt");
  auto id = (*list)[0]["id"].get<int64_t>();
  ASSERT_TRUE(call("cancel_scheduled", {{"id", id}}).ok());
  EXPECT_TRUE(call("list_scheduled")->empty());
  // Cancelling an item that is already gone succeeds, so a repeated cancel is no error.
  EXPECT_TRUE(call("cancel_scheduled", {{"id", id}}).ok());
  // Blanks alone count as no recipient.
  input["to"] = "  ";
  EXPECT_EQ(call("schedule_send", {{"input", input}, {"runAt", 5}}).error(), "Nenurodytas gavėjas");
}

TEST_F(GmailCommands, LoopReturnsASnoozedThreadAfterSeveralCycles) {
  google.add_message(me, raw("Ona <ona@example.lt>", "Atidėti"), {"INBOX"});
  ASSERT_TRUE(call("sync").ok());
  auto list = state->db()->list("inbox", "", 10, std::nullopt);
  ASSERT_TRUE(list.ok());
  ASSERT_EQ(list->size(), 1u);
  std::string thread = list->front().thread_id;
  std::string id = list->front().id;

  int64_t clock = 1'800'000'000'000;
  ASSERT_TRUE(call("snooze_thread", {{"threadId", thread}, {"until", clock + 45'000}, {"label", "Vėliau"}}).ok());
  auto labels = google.message(me, id, "minimal")["labelIds"];
  // Snoozing takes the message out of the inbox on the server at once, not just in the local
  // store.
  EXPECT_EQ(std::find(labels.begin(), labels.end(), "INBOX"), labels.end());

  // Starts from the real environment and swaps in a fake clock, sleep and event sink before the
  // loop runs. The replacements refer to locals of this test.
  auto env = mailsync::loop_env(state);
  std::vector<std::string> events;
  env.now_ms = [&] { return clock; };
  // Sleeping only moves the clock forward, so a cycle of 30 s takes no real time.
  env.sleep = [&](std::chrono::milliseconds d) { clock += d.count(); };
  env.emit = [&](const std::string& e) { events.push_back(e); };
  mailsync::background_loop(env, 2);  // at +0 s and +30 s: not yet due
  EXPECT_TRUE(events.empty());
  // Goes on from where the first call left the clock. The thread was due at +45 s, so this one
  // cycle brings it back, empties the schedule and emits one event.
  mailsync::background_loop(env, 1);  // at +60 s
  EXPECT_EQ(events, (std::vector<std::string>{"mail-changed"}));
  EXPECT_TRUE(state->db()->list_scheduled()->empty());
  labels = google.message(me, id, "minimal")["labelIds"];
  EXPECT_NE(std::find(labels.begin(), labels.end(), "INBOX"), labels.end());
  // The message was added without UNREAD, so the label comes from the return itself, which makes
  // the thread stand out again.
  EXPECT_NE(std::find(labels.begin(), labels.end(), "UNREAD"), labels.end());
  EXPECT_EQ(state->db()->list("unread", "", 10, std::nullopt)->size(), 1u);
  EXPECT_EQ(notifier->shown.back(), (std::pair<std::string, std::string>{"Atidėtas laiškas grįžo", "Vėliau"}));
}

}  // namespace
