/*
 * Drives gmail::sync_gmail and gmail::full_sync with a store in a temporary directory and a fake
 * mailbox. With a stored history_id a sync applies the deletions, additions and label changes of
 * the history; without one, or when it has expired, it runs a full sync over a set of listings.
 * Tests fill the mailbox with messages, listings, a history or failures, then check the result,
 * the store and the setting. The id moves on only when a run succeeds, and messages that failed
 * for a passing reason are kept for the next sync.
 */
#include "gmail/sync.h"

#include <gtest/gtest.h>

#include "db/store_fixture.h"
#include "gmail/fake_sync_api.h"
#include "sync/store_fixture.h"

namespace {

using testing_support::FakeGmailApi;

// A fresh store and mailbox.
struct Box {
  // Declared before the store because the directory must exist when the database is opened and
  // must outlive it when members are destroyed in reverse order.
  testing_support::TempDir dir;
  db::DbPtr store = testing_support::open_store(dir);
  FakeGmailApi gmail;
  // Puts a message in both mailbox and store, as an earlier sync would have left it. To make the
  // stored copy stale, change gmail.messages afterwards. A failed ASSERT here leaves only this
  // function, not the calling test.
  void stored(const db::Message& m) {
    gmail.add(m);
    ASSERT_TRUE(store->upsert(m).ok());
  }
};

struct GmailSync : ::testing::Test, Box {
  gmail::History history(std::string id = "200") {
    gmail::History h;
    h.history_id = std::move(id);
    return h;
  }
};

TEST_F(GmailSync, WithoutHistoryIdRunsFullAndAnnouncesNothing) {
  gmail.add(FakeGmailApi::msg("a", "INBOX,UNREAD"));
  gmail.listings["in:inbox"] = {"a"};
  gmail.listings["in:inbox is:unread"] = {"a"};
  auto r = gmail::sync_gmail(*store, gmail.api(), "me@example.lt");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(r->full);
  // "a" is unread in the inbox and still not announced: a full sync would otherwise report old
  // mail as new.
  EXPECT_TRUE(r->new_mail.empty());
  EXPECT_EQ(r->changed, 1u);
  // "9000" is the id the fake mailbox reports for its profile; a full sync has no history to take
  // one from.
  EXPECT_EQ(store->get_setting("history_id").value_or(""), "9000");
}

TEST_F(GmailSync, ExpiredHistoryIdFallsBackToFull) {
  ASSERT_TRUE(store->set_setting("history_id", "17").ok());
  gmail::History h;
  h.expired = true;
  gmail.history = h;
  auto r = gmail::sync_gmail(*store, gmail.api(), "me@example.lt");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(r->full);
  EXPECT_EQ(store->get_setting("history_id").value_or(""), "9000");
}

TEST_F(GmailSync, AppliesDeletionsAdditionsAndLabelChanges) {
  ASSERT_TRUE(store->set_setting("history_id", "100").ok());
  stored(FakeGmailApi::msg("gone", "INBOX"));
  stored(FakeGmailApi::msg("relabelled", "INBOX,UNREAD"));
  stored(FakeGmailApi::msg("mine-sent", "SENT"));
  // Changed in the mailbox only, so the store still holds UNREAD until the sync reads the labels
  // again.
  gmail.messages["relabelled"].labels = "INBOX";
  gmail.add(FakeGmailApi::msg("new", "INBOX,UNREAD", 5000, "Ona <ona@example.lt>"));
  // Own mail is recognised whatever the case of the address, so this one is stored but not
  // announced.
  gmail.add(FakeGmailApi::msg("from-me", "INBOX,UNREAD", 5000, "Aš <Me@Example.LT>"));
  gmail.add(FakeGmailApi::msg("read-new", "INBOX", 5000));
  gmail.add(FakeGmailApi::msg("added-and-deleted", "INBOX,UNREAD"));
  gmail.add(FakeGmailApi::msg("added-and-relabelled", "INBOX,UNREAD"));

  auto h = history("250");
  // A repeated id counts once, and an id the store never held still counts: "gone", "never-stored"
  // and "added-and-deleted" make three. Deletion wins over addition for the last.
  h.deleted = {"gone", "gone", "never-stored", "added-and-deleted"};
  h.added = {{"new", {}}, {"from-me", {}}, {"read-new", {}}, {"added-and-deleted", {}},
             {"added-and-relabelled", {}}, {"mine-sent", {}}};
  // "added-and-relabelled" is fetched whole and "added-and-deleted" is gone, so neither needs a
  // label read; the repeated "relabelled" is read once.
  h.label_changed = {"relabelled", "added-and-relabelled", "added-and-deleted", "relabelled"};
  gmail.history = h;

  auto r = gmail::sync_gmail(*store, gmail.api(), "me@example.lt");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_FALSE(r->full);
  // 3 distinct deletions + 4 fetched + 2 relabelled.
  EXPECT_EQ(r->changed, 9u);
  ASSERT_EQ(r->new_mail.size(), 2u);  // "new" and "added-and-relabelled", in fetch order
  for (const auto& m : r->new_mail) EXPECT_NE(m.from, "Aš <Me@Example.LT>");
  EXPECT_FALSE(store->exists("gone"));
  EXPECT_FALSE(store->exists("added-and-deleted"));
  EXPECT_TRUE(store->exists("from-me"));
  EXPECT_EQ(store->labels_of("relabelled"), std::vector<std::string>{"INBOX"});
  EXPECT_EQ(store->get_setting("history_id").value_or(""), "250");
  // "mine-sent" was stored already: neither fetched nor announced, but its
  // labels read again with those of "relabelled".
  EXPECT_EQ(gmail.requests.load(), 1 + 4 + 2);
  // Deletions, insertions and label changes in one run must leave both search indexes in step with
  // the rows.
  EXPECT_TRUE(dbtest::index_matches_rows((dir / "box.sqlite3").string()));
  EXPECT_TRUE(dbtest::index_matches_rows((dir / "box.sqlite3").string(), "msg_sub"));
}

TEST_F(GmailSync, EmptyHistoryStillAdvancesTheId) {
  ASSERT_TRUE(store->set_setting("history_id", "100").ok());
  gmail.history = history("101");
  auto r = gmail::sync_gmail(*store, gmail.api(), "me@example.lt");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, (db::SyncResult{0, {}, false}));
  EXPECT_EQ(store->get_setting("history_id").value_or(""), "101");
}

TEST_F(GmailSync, EmptyOwnAddressAnnouncesNothing) {
  ASSERT_TRUE(store->set_setting("history_id", "100").ok());
  gmail.add(FakeGmailApi::msg("new", "INBOX,UNREAD"));
  auto h = history();
  h.added = {{"new", {}}};
  gmail.history = h;
  auto r = gmail::sync_gmail(*store, gmail.api(), "");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->changed, 1u);
  // Without an own address the sync cannot tell own mail from others', so it stores the message
  // and announces nothing.
  EXPECT_TRUE(r->new_mail.empty());
}

TEST_F(GmailSync, AFailureKeepsTheHistoryId) {
  ASSERT_TRUE(store->set_setting("history_id", "100").ok());
  gmail.add(FakeGmailApi::msg("new", "INBOX,UNREAD"));
  // A Gmail limit fails the whole sync, unlike the 503 and network errors of the next test, which
  // are set aside message by message. Keeping the id at 100 lets the next run read the same
  // history again.
  gmail.fail["new"] = "[gmail-limit] Gmail riboja užklausas";
  auto h = history();
  h.added = {{"new", {}}};
  gmail.history = h;
  auto r = gmail::sync_gmail(*store, gmail.api(), "me@example.lt");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "[gmail-limit] Gmail riboja užklausas");
  EXPECT_EQ(store->get_setting("history_id").value_or(""), "100");

  gmail.history.reset();  // the history read itself fails
  r = gmail::sync_gmail(*store, gmail.api(), "me@example.lt");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(store->get_setting("history_id").value_or(""), "100");
}

TEST_F(GmailSync, WhatFailedToArriveIsTriedAgainUntilItArrivesOrIsGone) {
  ASSERT_TRUE(store->set_setting("history_id", "100").ok());
  stored(FakeGmailApi::msg("relabelled", "INBOX,UNREAD"));
  gmail.messages["relabelled"].labels = "INBOX";
  for (const char* id : {"first", "late", "vanishing"}) gmail.add(FakeGmailApi::msg(id, "INBOX,UNREAD"));
  gmail.fail["late"] = "Gmail klaida (503 Service Unavailable): Backend Error";
  gmail.fail["vanishing"] = "Tinklo klaida: Connection reset by peer";
  gmail.fail["relabelled"] = "Tinklo klaida: Timeout was reached";
  auto h = history("250");
  h.added = {{"first", {}}, {"late", {}}, {"vanishing", {}}};
  h.label_changed = {"relabelled"};
  gmail.history = h;
  auto r = gmail::sync_gmail(*store, gmail.api(), "me@example.lt");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(store->exists("first"));
  EXPECT_FALSE(store->exists("late"));
  // The id moves on although three messages failed, so a history read from 250 will not name them;
  // they have to be remembered apart from it.
  EXPECT_EQ(store->get_setting("history_id").value_or(""), "250");

  // Later syncs whose history no longer names them still bring them in.
  gmail.fail.erase("late");
  gmail.fail.erase("relabelled");
  gmail.messages.erase("vanishing");
  // A 404 means the message is gone, so it is dropped instead of tried again; the request count at
  // the end of the test depends on that.
  gmail.fail["vanishing"] = "Gmail klaida (404 Not Found): Requested entity was not found.";
  gmail.history = history("260");
  r = gmail::sync_gmail(*store, gmail.api(), "me@example.lt");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(store->exists("late"));
  // "late" is announced on the run that brings it in, though that run's history does not name it;
  // "relabelled" was stored before and only has its labels corrected.
  ASSERT_EQ(r->new_mail.size(), 1u);
  EXPECT_EQ(r->new_mail[0].subject, "Tema late");
  EXPECT_EQ(store->labels_of("relabelled"), std::vector<std::string>{"INBOX"});

  // Nothing is left to try: the next sync asks for nothing but the history.
  gmail.history = history("270");
  int before = gmail.requests.load();
  ASSERT_TRUE(gmail::sync_gmail(*store, gmail.api(), "me@example.lt").ok());
  EXPECT_EQ(gmail.requests.load() - before, 1);
}

TEST_F(GmailSync, AFullSyncLeavesWhatFailedForTheNextSync) {
  for (const char* id : {"a", "b"}) gmail.add(FakeGmailApi::msg(id, "INBOX"));
  gmail.listings["in:inbox"] = {"a", "b"};
  gmail.fail["b"] = "Gmail klaida (500 Internal Server Error): Backend Error";
  auto r = gmail::sync_gmail(*store, gmail.api(), "me@example.lt");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_FALSE(store->exists("b"));
  gmail.fail.clear();
  // This history is empty, so "b" can only come from what the full sync left to be tried again.
  gmail.history = history("9001");
  ASSERT_TRUE(gmail::sync_gmail(*store, gmail.api(), "me@example.lt").ok());
  EXPECT_TRUE(store->exists("b"));
}

// ---- full synchronisation -------------------------------------------------

using FullSync = GmailSync;

// Each row runs on a Box of its own.
TEST(FullSyncThresholds, InboxIsTrimmedOnlyFromTenListedIds) {
  // 9 and 10 stand on either side of the threshold: a shorter inbox listing is not enough to take
  // INBOX from stored messages.
  for (int listed : {9, 10}) {
    Box b;
    for (int i = 0; i < listed; ++i) {
      auto id = "in" + std::to_string(i);
      b.stored(FakeGmailApi::msg(id, "INBOX", 5000 + i));
      b.gmail.listings["in:inbox"].push_back(id);
    }
    // The listed messages start at 5000. At 6000 this one falls within the span the listing
    // covers, so its absence means it left the inbox; the one at 4000 may merely lie beyond the
    // end of the listing.
    b.stored(FakeGmailApi::msg("newer-unlisted", "INBOX", 6000));
    b.stored(FakeGmailApi::msg("older-unlisted", "INBOX", 4000));
    auto r = gmail::full_sync(*b.store, b.gmail.api());
    ASSERT_TRUE(r.ok()) << r.error();
    bool trimmed = listed >= 10;
    EXPECT_EQ(b.store->labels_of("newer-unlisted").empty(), trimmed) << listed;
    EXPECT_EQ(b.store->labels_of("older-unlisted"), std::vector<std::string>{"INBOX"}) << listed;
    EXPECT_EQ(r->changed, trimmed ? 1u : 0u) << listed;
  }
}

TEST(FullSyncThresholds, StoredDraftsArePrunedOnlyWhenTheListingIsShort) {
  // A listing of 30 may have been cut off, so a stored draft missing from it proves nothing; with
  // 29 or fewer the listing is taken as complete, even when empty.
  for (int listed : {0, 29, 30}) {
    Box b;
    for (int i = 0; i < listed; ++i) {
      auto id = "d" + std::to_string(i);
      b.gmail.add(FakeGmailApi::msg(id, "DRAFT"));
      b.gmail.listings["in:drafts"].push_back(id);
    }
    b.stored(FakeGmailApi::msg("stale-draft", "DRAFT"));
    b.stored(FakeGmailApi::msg("trashed-not-draft", "TRASH"));
    auto r = gmail::full_sync(*b.store, b.gmail.api());
    ASSERT_TRUE(r.ok()) << r.error();
    bool pruned = listed <= 29;
    EXPECT_EQ(b.store->exists("stale-draft"), !pruned) << listed;
    EXPECT_TRUE(b.store->exists("trashed-not-draft"));
    // The listed drafts are new to the store and count as fetched, plus one for the pruned draft:
    // 0 gives 1, 29 gives 30, and 30 gives 30.
    EXPECT_EQ(r->changed, static_cast<uint64_t>(listed + (pruned ? 1 : 0))) << listed;
  }
}

TEST_F(FullSync, RepairsSystemLabelsOfStoredMessages) {
  stored(FakeGmailApi::msg("read-now", "INBOX,UNREAD"));
  stored(FakeGmailApi::msg("unread-now", "CATEGORY_X"));
  stored(FakeGmailApi::msg("starred-elsewhere", "INBOX,STARRED"));
  stored(FakeGmailApi::msg("trashed", "INBOX"));
  stored(FakeGmailApi::msg("right-already", "INBOX"));
  gmail.listings["in:inbox"] = {"read-now", "unread-now", "starred-elsewhere", "right-already"};
  // "read-now" is in the inbox listing but not in this one, so it loses UNREAD; "unread-now" is in
  // both and gains the two labels while keeping CATEGORY_X.
  gmail.listings["in:inbox is:unread"] = {"unread-now"};
  gmail.listings["in:trash"] = {"trashed"};
  gmail.profile_id = "";

  auto r = gmail::full_sync(*store, gmail.api());
  ASSERT_TRUE(r.ok()) << r.error();
  using L = std::vector<std::string>;
  EXPECT_EQ(store->labels_of("read-now"), (L{"INBOX"}));
  EXPECT_EQ(store->labels_of("unread-now"), (L{"CATEGORY_X", "INBOX", "UNREAD"}));
  // The starred listing is empty here, and that alone does not take STARRED away.
  EXPECT_EQ(store->labels_of("starred-elsewhere"), (L{"INBOX", "STARRED"}));
  EXPECT_EQ(store->labels_of("trashed"), (L{"TRASH"}));
  EXPECT_EQ(r->changed, 3u);  // "right-already" and "starred-elsewhere" unchanged
  EXPECT_TRUE(r->full);
  // An empty profile id is stored as an empty value; "x" would show that the setting was missing.
  EXPECT_EQ(store->get_setting("history_id").value_or("x"), "");
  // Comparing the whole list fixes the order of the listings and shows that each is asked for
  // once.
  EXPECT_EQ(gmail.queries, (std::vector<std::string>{"in:inbox", "in:sent", "in:drafts", "is:starred",
                                                     "in:trash", "in:inbox is:unread"}));
}

TEST_F(FullSync, AListingFailureEndsTheRunWithoutHistoryId) {
  // The trash listing is the fifth of six, so the four read before it do not save the run. With no
  // id stored, the next sync_gmail runs in full again.
  gmail.fail["list:in:trash"] = "Tinklo klaida: reset";
  auto r = gmail::full_sync(*store, gmail.api());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Tinklo klaida: reset");
  EXPECT_FALSE(store->get_setting("history_id").has_value());
}

}  // namespace
