/*
 * Runs the invitation scan against a store in a temp folder and a fake Gmail. The callbacks from
 * env() read the fixture's fields, so a test steers the scan through `imap`, `active`, `loadable`
 * and `on_load`, then looks at `loaded` and `events`. process_invites does the work in the calling
 * thread, while start_invite_scan runs it as a task guarded by INVITES_RUNNING; tests of the
 * latter must drain the runtime before they read the results.
 */
#include "sync/invites.h"

#include <gtest/gtest.h>

#include <condition_variable>

#include "util/runtime.h"
#include "gmail/bulk.h"
#include "gmail/fake_sync_api.h"
#include "sync/store_fixture.h"

namespace {

using testing_support::FakeGmailApi;

constexpr int64_t kNow = 1'800'000'000'000;
constexpr int64_t kDay = 86'400'000;

// The attachment has a general content type, so its .ics name is what marks it as an invitation.
db::Message with_ics(const std::string& id, int64_t date, const std::string& labels = "INBOX") {
  auto m = FakeGmailApi::msg(id, labels, date);
  m.attachments.push_back({"att-" + id, "kvietimas.ics", "application/octet-stream", 100, std::nullopt});
  return m;
}

struct Invites : ::testing::Test {
  testing_support::TempDir dir;
  // Declared after `dir`, so it is released first and the database is not in use when the folder
  // goes.
  db::DbPtr store = testing_support::open_store(dir);
  FakeGmailApi gmail;
  std::string active = "main";
  bool imap = false;
  std::vector<std::string> loaded;
  std::set<std::string> loadable;  // ids whose invitation loads
  std::vector<std::string> events;
  std::function<void(const std::string&)> on_load;

  void SetUp() override { mailsync::INVITES_RUNNING = false; }

  // The callbacks hold `this`, so a scan must have ended before the fixture is destroyed.
  mailsync::InviteEnv env() {
    mailsync::InviteEnv e;
    e.active = [this]() -> Result<mailsync::ActiveBox> { return mailsync::ActiveBox{active, store}; };
    // As the mailbox of each kind answers: IMAP's server has no search of Gmail's words.
    e.find_ids = [this](const std::string& q, uint32_t max) -> Result<std::optional<std::vector<std::string>>> {
      // A successful result around an empty optional means that this mailbox cannot search, which
      // differs from a search that found nothing.
      if (imap) return std::optional<std::vector<std::string>>{};
      TB_ASSIGN(auto ids, gmail.api().list_ids(q, std::nullopt, max));
      return std::optional<std::vector<std::string>>(std::move(ids));
    };
    e.fetch_again = [this](const std::vector<std::string>& ids) -> Status {
      if (imap) return ok();
      auto fetched = gmail::fetch_missing(*store, gmail.api(), ids, true);
      if (!fetched.ok()) return fetched.take_err();
      return ok();
    };
    e.load_invite = [this](const std::string& id) -> Status {
      loaded.push_back(id);
      if (on_load) on_load(id);
      // A message outside `loadable` gets no row, and so stays a candidate for the next scan.
      if (!loadable.count(id)) return err("Laiške nėra kvietimo");
      db::InviteRow r;
      r.message_id = id;
      r.uid = "uid-" + id;
      return store->save_invite(r);
    };
    e.now_ms = [] { return kNow; };
    e.emit = [this](const std::string& ev) { events.push_back(ev); };
    return e;
  }
};

TEST_F(Invites, CandidatesAreRecentStoredMessagesOldestFirst) {
  // The window is 45 days: d46 falls outside it and d44 inside. The SENT message is recent enough
  // but is passed over as well.
  ASSERT_TRUE(store->upsert(with_ics("d46", kNow - 46 * kDay)).ok());
  ASSERT_TRUE(store->upsert(with_ics("d44", kNow - 44 * kDay)).ok());
  ASSERT_TRUE(store->upsert(with_ics("d1", kNow - kDay)).ok());
  ASSERT_TRUE(store->upsert(with_ics("sent", kNow - kDay, "SENT")).ok());
  // Marks the backfill as done, so that this test sees stored messages alone.
  ASSERT_TRUE(store->set_setting("invites_backfill", "1").ok());
  loadable = {"d1"};
  EXPECT_TRUE(mailsync::process_invites(env()));
  EXPECT_EQ(loaded, (std::vector<std::string>{"d44", "d1"}));
  loaded.clear();
  EXPECT_FALSE(mailsync::process_invites(env()));  // d1 has its row now; d44 is tried again
  EXPECT_EQ(loaded, (std::vector<std::string>{"d44"}));
}

TEST_F(Invites, GmailBackfillFetchesOnceAndRetriesAfterAFailure) {
  gmail.add(with_ics("srv", kNow - kDay));
  gmail.add(with_ics("has-row", kNow - kDay));
  db::InviteRow row;
  row.message_id = "has-row";
  row.uid = "u";
  ASSERT_TRUE(store->save_invite(row).ok());
  // The failed search must leave the marker unset, because that is what makes the next scan try
  // the backfill again.
  gmail.fail["list:newer_than:45d filename:ics"] = "Tinklo klaida: offline";
  mailsync::process_invites(env());
  EXPECT_FALSE(store->get_setting("invites_backfill").has_value());
  EXPECT_FALSE(store->exists("srv"));

  gmail.fail.clear();
  gmail.listings["newer_than:45d filename:ics"] = {"srv", "has-row"};
  loadable = {"srv"};
  EXPECT_TRUE(mailsync::process_invites(env()));
  EXPECT_EQ(store->get_setting("invites_backfill").value_or(""), "1");
  EXPECT_TRUE(store->exists("srv"));
  EXPECT_FALSE(store->exists("has-row"));  // it had a row: not fetched
  int requests = gmail.requests;
  mailsync::process_invites(env());
  EXPECT_EQ(gmail.requests.load(), requests);  // no second backfill
}

TEST_F(Invites, ImapMailboxHasNoBackfill) {
  imap = true;
  ASSERT_TRUE(store->upsert(with_ics("i:inbox:1:5", kNow - kDay)).ok());
  loadable = {"i:inbox:1:5"};
  EXPECT_TRUE(mailsync::process_invites(env()));
  EXPECT_EQ(gmail.requests.load(), 0);
  EXPECT_FALSE(store->get_setting("invites_backfill").has_value());
}

TEST_F(Invites, SwitchingMailboxLeavesTheRest) {
  imap = true;
  // Message i is 5 - i days old, so m0 at five days is the oldest and is loaded first.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(store->upsert(with_ics("m" + std::to_string(i), kNow - (5 - i) * kDay)).ok());
  // The first load switches the mailbox. The scan has to notice this before the next message,
  // leaving m1 and m2 alone.
  on_load = [this](const std::string&) { active = "a1"; };
  EXPECT_FALSE(mailsync::process_invites(env()));
  EXPECT_EQ(loaded, (std::vector<std::string>{"m0"}));
}

TEST_F(Invites, OneScanAtATimeAndTheFlagIsClearedAtTheEnd) {
  imap = true;
  ASSERT_TRUE(store->upsert(with_ics("m", kNow - kDay)).ok());
  std::mutex mu;
  std::condition_variable cv;
  bool release = false;
  // Holds the scan inside its first load, so the second start meets a running scan and is turned
  // down.
  on_load = [&](const std::string&) {
    std::unique_lock l(mu);
    cv.wait(l, [&] { return release; });
  };
  loadable = {"m"};
  EXPECT_TRUE(mailsync::start_invite_scan(env()));
  EXPECT_FALSE(mailsync::start_invite_scan(env()));
  {
    std::lock_guard l(mu);
    release = true;
  }
  cv.notify_all();
  rt::drain();
  EXPECT_FALSE(mailsync::INVITES_RUNNING.load());
  EXPECT_EQ(loaded.size(), 1u);
  EXPECT_EQ(events, (std::vector<std::string>{"invites-changed"}));

  // A scan where every load fails emits nothing and still clears the flag.
  ASSERT_TRUE(store->upsert(with_ics("bad", kNow - kDay)).ok());
  on_load = nullptr;
  // The earlier message has its row by now and this one is not in `loadable`, so nothing is saved
  // and the event count stays at 1.
  EXPECT_TRUE(mailsync::start_invite_scan(env()));
  rt::drain();
  EXPECT_FALSE(mailsync::INVITES_RUNNING.load());
  EXPECT_EQ(events.size(), 1u);
}

TEST_F(Invites, NoLoaderMeansNoScanWork) {
  auto e = env();
  // Without a loader the scan ends before the backfill too, hence no request.
  e.load_invite = nullptr;
  EXPECT_FALSE(mailsync::process_invites(e));
  EXPECT_EQ(gmail.requests.load(), 0);
}

}  // namespace
