/*
 * Tests putting off sends and threads, and cancelling both. Items live in the store's scheduled
 * list: a send carries its whole input as text, a snooze carries the thread id. Snoozing and
 * cancelling a snooze also go through a SnoozeProvider, which moves the thread on the server side;
 * that step has to succeed before the list changes. The provider here is a fake that edits labels
 * in the same store and records its calls.
 */
#include "sync/scheduled.h"

#include <gtest/gtest.h>

#include "gmail/fake_sync_api.h"
#include "sync/store_fixture.h"

namespace {

using testing_support::FakeGmailApi;

struct Scheduled : ::testing::Test {
  testing_support::TempDir dir;
  db::DbPtr store = testing_support::open_store(dir);
  std::vector<std::string> calls;
  // When not empty, the provider's return step fails with this text.
  std::string fail_return;

  // Behaves like a provider: the labels change in the store with the server.
  mailsync::SnoozeProvider provider() {
    // The first function takes the thread out of the Inbox, the second brings it back.
    return {[this](const std::string& t) {
              calls.push_back("out " + t);
              return store->modify_thread_labels(t, {}, {"INBOX"});
            },
            [this](const std::string& t) -> Status {
              calls.push_back("back " + t);
              // The call is recorded before this failure, so calls counts attempts, and the labels
              // stay untouched.
              if (!fail_return.empty()) return err(fail_return);
              // UNREAD is added along with INBOX, so a returning thread shows up as unread.
              return store->modify_thread_labels(t, {"INBOX", "UNREAD"}, {});
            }};
  }
  // Every message joins thread t1, whatever its id. Folder lists hold one row per thread, so m1
  // and m2 together count as 1.
  void thread(const std::string& id) {
    auto m = FakeGmailApi::msg(id, "INBOX");
    m.thread_id = "t1";
    ASSERT_TRUE(store->upsert(m).ok());
  }
  size_t in_folder(const std::string& folder) { return store->list(folder, "", 50, std::nullopt).value().size(); }
};

// Subject and recipients go into the label untrimmed; only an empty subject is replaced. Three
// blanks plus the blank before the arrow give four.
TEST_F(Scheduled, SendLabels) {
  struct Case {
    const char* subject;
    const char* to;
    const char* label;
  } cases[] = {
      {"", " ona@x.lt ", "(be temos) →  ona@x.lt "},
      {"   ", "ona@x.lt", "    → ona@x.lt"},
      {"Sveiki", "Ona <ona@x.lt>, jonas@x.lt", "Sveiki → Ona <ona@x.lt>, jonas@x.lt"},
  };
  for (const auto& c : cases) {
    SendInput in;
    in.subject = c.subject;
    in.to = c.to;
    EXPECT_EQ(mailsync::send_label(in), c.label);
  }
}

TEST_F(Scheduled, ScheduleSendStoresThePayloadAndRefusesBlankRecipients) {
  SendInput in;
  in.to = " \t ";
  // Spaces and tabs alone count as no recipient, and the refusal comes before anything is stored.
  EXPECT_EQ(mailsync::schedule_send(*store, in, 5, "ona@x.lt").error(), "Nenurodytas gavėjas");
  EXPECT_TRUE(store->list_scheduled().value().empty());

  in.to = "ona@x.lt";
  in.subject = "Vėliau";
  in.attachments = {"/home/ona/a.pdf"};
  ASSERT_TRUE(mailsync::schedule_send(*store, in, 1, "jonas@siuntejas.lt").ok());  // a past time is accepted
  auto items = store->list_scheduled().value();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].kind, "send");
  EXPECT_EQ(items[0].run_at, 1);
  EXPECT_EQ(items[0].label, "Vėliau → ona@x.lt");
  // The message gets its id once, now, in the sender's domain.
  auto stored = mail::send_input_from_text(items[0].payload).value();
  ASSERT_TRUE(stored.message_id);
  EXPECT_TRUE(stored.message_id->ends_with("@siuntejas.lt>")) << *stored.message_id;
  // Copying the generated id into the input lets one comparison prove that all other fields, the
  // attachment path included, survived storage.
  in.message_id = stored.message_id;
  EXPECT_EQ(stored, in);
  // Without an address of the mailbox the id still has a domain.
  SendInput fresh = in;
  // The input carries an id by now, which would be kept, so it is cleared to have a new one made.
  fresh.message_id.reset();
  ASSERT_TRUE(mailsync::schedule_send(*store, fresh, 3, "").ok());
  // The list is ordered by run time: the send at 1 stays at index 0 and this one, at 3, is at
  // index 1. It is removed afterwards so that the next one takes the same place.
  auto third = mail::send_input_from_text(store->list_scheduled().value()[1].payload).value();
  ASSERT_TRUE(third.message_id);
  EXPECT_TRUE(third.message_id->ends_with("@localhost>")) << *third.message_id;
  ASSERT_TRUE(store->remove_scheduled(store->list_scheduled().value()[1].id).ok());
  // An id it already has is kept.
  in.message_id = "<jau@turi.lt>";
  ASSERT_TRUE(mailsync::schedule_send(*store, in, 2, "jonas@siuntejas.lt").ok());
  EXPECT_EQ(mail::send_input_from_text(store->list_scheduled().value()[1].payload)->message_id, in.message_id);
  ASSERT_TRUE(store->remove_scheduled(store->list_scheduled().value()[1].id).ok());
  EXPECT_EQ(store->folder_counts()["scheduled"], 1);
}

TEST_F(Scheduled, SnoozeAndCancelBringTheThreadBackAtOnce) {
  thread("m1");
  thread("m2");
  ASSERT_TRUE(mailsync::snooze_thread(*store, provider(), "t1", 9000, "Rytoj 8:00").ok());
  EXPECT_EQ(in_folder("inbox"), 0u);
  EXPECT_EQ(in_folder("snoozed"), 1u);
  auto items = store->list_scheduled().value();
  ASSERT_EQ(items.size(), 1u);
  // The store assigns the id, so it is taken from the item itself; the other fields are compared
  // with fixed values.
  EXPECT_EQ(items[0], (db::Scheduled{items[0].id, "snooze", 9000, "t1", "Rytoj 8:00"}));

  ASSERT_TRUE(mailsync::cancel_scheduled(*store, provider(), items[0].id).ok());
  EXPECT_TRUE(store->list_scheduled().value().empty());
  EXPECT_EQ(in_folder("snoozed"), 0u);
  EXPECT_EQ(in_folder("unread"), 1u);
  // One call each way: cancelling brings the thread back without waiting for its time, 9000.
  EXPECT_EQ(calls, (std::vector<std::string>{"out t1", "back t1"}));
}

TEST_F(Scheduled, CancelKeepsASnoozeWhoseReturnFailsAndIgnoresUnknownIds) {
  thread("m1");
  ASSERT_TRUE(mailsync::snooze_thread(*store, provider(), "t1", 9000, "x").ok());
  auto id = store->list_scheduled().value()[0].id;
  fail_return = "IMAP klaida: ryšys nutrūkęs";
  // The provider's error reaches the caller unchanged and the item stays. Dropping it would leave
  // the thread out of the Inbox with nothing scheduled to return it.
  EXPECT_EQ(mailsync::cancel_scheduled(*store, provider(), id).error(), "IMAP klaida: ryšys nutrūkęs");
  EXPECT_EQ(store->list_scheduled().value().size(), 1u);
  EXPECT_EQ(in_folder("snoozed"), 1u);

  // An unknown id counts as success, so cancelling something already gone is no error.
  EXPECT_TRUE(mailsync::cancel_scheduled(*store, provider(), id + 100).ok());
  EXPECT_EQ(store->list_scheduled().value().size(), 1u);

  // A cancelled send is simply dropped.
  SendInput in;
  in.to = "ona@x.lt";
  ASSERT_TRUE(mailsync::schedule_send(*store, in, 1, "ona@x.lt").ok());
  // The send runs at 1, ahead of the snooze at 9000, so it is at index 0. The provider's return
  // still fails at this point, which shows that cancelling a send does not depend on it.
  auto send_id = store->list_scheduled().value()[0].id;
  ASSERT_TRUE(mailsync::cancel_scheduled(*store, provider(), send_id).ok());
  EXPECT_EQ(store->list_scheduled().value().size(), 1u);
}

// A send on its way, or gone with its Sent copy still to be filed, is not
// cancelled under the sender; a waiting, failed or interrupted one is.
TEST_F(Scheduled, CancelRefusesASendOnItsWay) {
  const struct {
    const char* kind;
    bool removed;
  } cases[] = {{"send", true}, {"failed", true}, {"interrupted", true}, {"sending", false}, {"accepted", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    // Emptying the list first makes whatever is left belong to the kind under test.
    ASSERT_TRUE(store->clear_scheduled().ok());
    // The payload is an empty object: the kind alone decides whether the item may be cancelled.
    auto id = store->add_scheduled(c.kind, 1, "{}", "x").value();
    auto r = mailsync::cancel_scheduled(*store, provider(), id);
    auto left = store->list_scheduled().value();
    if (c.removed) {
      EXPECT_TRUE(r.ok()) << r.error();
      EXPECT_TRUE(left.empty());
    } else {
      EXPECT_EQ(r.error(), "Laiškas jau siunčiamas – atšaukti jo nebegalima");
      ASSERT_EQ(left.size(), 1u);
      // The refusal must also leave the kind alone, as it records how far the send has come.
      EXPECT_EQ(left[0].kind, c.kind);
    }
  }
}

TEST_F(Scheduled, AFailedServerStepSchedulesNothing) {
  thread("m1");
  mailsync::SnoozeProvider p = provider();
  // Only the step out of the Inbox is replaced. If the item were stored before that step, its
  // failure would leave a return scheduled for a thread that never left.
  p.leave_inbox = [](const std::string&) -> Status { return err("Tinklo klaida: offline"); };
  EXPECT_EQ(mailsync::snooze_thread(*store, p, "t1", 9000, "x").error(), "Tinklo klaida: offline");
  EXPECT_TRUE(store->list_scheduled().value().empty());
  EXPECT_EQ(in_folder("inbox"), 1u);
}

}  // namespace
