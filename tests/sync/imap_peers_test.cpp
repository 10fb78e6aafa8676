// The synchronisation and the snooze round trip of an IMAP mailbox, through
// the dispatcher and the background loop, against the real Dovecot.
#include <gtest/gtest.h>

#include <cstdio>
#include <future>

#include "app/app_state.h"
#include "app/commands.h"
#include "app/dispatch.h"
#include "util/runtime.h"
#include "app/state_registry.h"
#include "gmail/backoff.h"
#include "imap_acc/session.h"
#include "secrets/secrets.h"
#include "support/app_fixture.h"
#include "support/list_paging.h"
#include "support/mail_peers.h"
#include "sync/jobs.h"

namespace {

using app::Json;

struct NullNotifier : platform::Notifier {
  std::vector<std::string> titles;
  void notify(const std::string& t, const std::string&) override { titles.push_back(t); }
};

class ImapSyncPeers : public testing_support::PeersTest {
 protected:
  std::unique_ptr<testing_support::AppFixture> f;
  std::shared_ptr<AppState> state;
  testing_support::PeerUser user;
  std::shared_ptr<NullNotifier> notifier = std::make_shared<NullNotifier>();

  void SetUp() override {
    PeersTest::SetUp();
    gmail::BACKOFF_UNTIL = 0;
    gmail::BACKOFF_SECS = 0;
    f = std::make_unique<testing_support::AppFixture>();
    state = f->state_ptr();
    user = peers().new_user();
    auto conn = peers().conn(user);
    accounts::Account a;
    Status saved = state->write_accounts([&](accounts::Store& r) {
      a.id = r.new_id();
      a.kind = accounts::Kind::Imap;
      a.email = user.email;
      a.db_file = "dezute-" + a.id + ".sqlite3";
      a.imap = accounts::ImapConfig{conn.imap_host, conn.imap_port, conn.smtp_host, conn.smtp_port, conn.username};
      r.accounts.push_back(a);
      return r.save(f->dir());
    });
    ASSERT_TRUE(saved.ok()) << saved.error();
    ASSERT_TRUE(secrets::set(a.secret_key(), user.password).ok());
    ASSERT_TRUE(app::activate(*state, a.id).ok());
    state->set_jobs_env({.notifier = notifier});
  }
  void TearDown() override {
    f.reset();
  }

  Result<Json> call(const std::string& name, Json args = Json::object()) {
    auto a = f->call(name, args);
    if (!a.ok) return err(a.error);
    return a.value;
  }
  void deliver(const std::string& subject) {
    ASSERT_TRUE(peers()
                    .deliver(user.email, "From: Ona <ona@example.lt>\r\nTo: " + user.email + "\r\nSubject: " +
                                             subject + "\r\nMessage-ID: <" + subject + "@example.lt>\r\n\r\nSveiki\r\n")
                    .ok());
  }
  std::string inbox_thread() {
    auto list = state->db()->list("inbox", "", 10, std::nullopt);
    EXPECT_TRUE(list.ok());
    return list.ok() && !list->empty() ? list->front().thread_id : "";
  }
};

// A server search stores old messages of the inbox; paging the list to its
// end still brings every message of the server, each once, also the runs
// of messages that arrived in the same second across a page's end.
TEST_F(ImapSyncPeers, AfterASearchThePagesBringEveryMessageOnce) {
  constexpr int kMessages = 290;
  {
    auto o = imap_acc::connect(peers().conn(user));
    ASSERT_TRUE(o.ok()) << o.error();
    for (int i = 0; i < kMessages; ++i) {
      // An hour apart, oldest first; 40 of them in one second, across the
      // end of the first page of the list.
      const int hour = i >= 150 && i < 190 ? 150 : i;
      char date[64];
      std::snprintf(date, sizeof date, "%02d-Mar-2024 %02d:00:00 +0000", 1 + hour / 24, hour % 24);
      const std::string subject = (i < 12 ? "senas " : "laiskas ") + std::to_string(i);
      auto a = o->append("INBOX", {}, "From: Ona <ona@example.lt>\r\nTo: " + user.email + "\r\nSubject: " + subject +
                                          "\r\nMessage-ID: <p" + std::to_string(i) + "@example.lt>\r\n\r\nSveiki\r\n",
                         date);
      ASSERT_TRUE(a.ok()) << a.error();
    }
    (void)o->logout();
  }
  ASSERT_TRUE(call("sync").ok());
  auto found = call("search_remote", Json{{"query", "senas"}});
  ASSERT_TRUE(found.ok()) << found.error();
  ASSERT_EQ(found->size(), 12u);

  auto paged = testing_support::page_to_end([&](const std::string& n, Json a) { return call(n, a); }, "inbox");
  EXPECT_TRUE(testing_support::listed_once(paged, kMessages));
  EXPECT_EQ(state->db()->message_count(), kMessages);
}

TEST_F(ImapSyncPeers, SyncThroughTheCommand) {
  deliver("pirmas");
  auto r = call("sync");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE((*r)["full"].get<bool>());
  deliver("antras");
  r = call("sync");
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ((*r)["new_mail"].size(), 1u);
  EXPECT_EQ((*r)["new_mail"][0]["subject"], "antras");
  EXPECT_EQ(notifier->titles, (std::vector<std::string>{"Ona"}));
}

TEST_F(ImapSyncPeers, SnoozedThreadComesBackUnreadThroughTheLoop) {
  deliver("atideti");
  ASSERT_TRUE(call("sync").ok());
  std::string thread = inbox_thread();
  ASSERT_FALSE(thread.empty());

  int64_t clock = mailsync::now_ms();
  ASSERT_TRUE(call("snooze_thread", {{"threadId", thread}, {"until", clock + 60'000}, {"label", "Po minutės"}}).ok());
  EXPECT_TRUE(state->db()->list("inbox", "", 10, std::nullopt)->empty());
  EXPECT_EQ(state->db()->list("snoozed", "", 10, std::nullopt)->size(), 1u);

  // Several cycles on a fake clock: nothing is due in the first two.
  auto env = mailsync::loop_env(state);
  std::vector<std::string> events;
  env.now_ms = [&] { return clock; };
  env.steady_ms = [&] { return clock; };
  env.sleep = [&](std::chrono::milliseconds d) { clock += d.count(); };
  env.emit = [&](const std::string& e) { events.push_back(e); };
  mailsync::background_loop(env, 2);
  EXPECT_TRUE(events.empty());
  mailsync::background_loop(env, 2);
  EXPECT_EQ(events, (std::vector<std::string>{"mail-changed"}));
  EXPECT_TRUE(state->db()->list_scheduled()->empty());

  // Back in the inbox folder on the server, unread: a fresh sync agrees,
  // and the return is told once, by the loop, not again as new mail.
  auto synced = call("sync");
  ASSERT_TRUE(synced.ok()) << synced.error();
  EXPECT_TRUE((*synced)["new_mail"].empty());
  EXPECT_EQ(notifier->titles, (std::vector<std::string>{"Atidėtas laiškas grįžo"}));
  auto inbox = state->db()->list("unread", "", 10, std::nullopt);
  ASSERT_TRUE(inbox.ok());
  ASSERT_EQ(inbox->size(), 1u);
  EXPECT_TRUE(inbox->front().is_unread);
}

TEST_F(ImapSyncPeers, CancelOfAFreshSnoozeBringsTheThreadBackAtOnce) {
  deliver("grazinti");
  ASSERT_TRUE(call("sync").ok());
  std::string thread = inbox_thread();
  ASSERT_FALSE(thread.empty());
  ASSERT_TRUE(call("snooze_thread", {{"threadId", thread}, {"until", mailsync::now_ms() + 3'600'000}, {"label", "x"}}).ok());
  auto items = call("list_scheduled");
  ASSERT_TRUE(items.ok());
  ASSERT_EQ(items->size(), 1u);
  ASSERT_TRUE(call("cancel_scheduled", {{"id", (*items)[0]["id"]}}).ok());
  EXPECT_EQ(state->db()->list("unread", "", 10, std::nullopt)->size(), 1u);
  EXPECT_TRUE(call("list_scheduled")->empty());
}

}  // namespace
