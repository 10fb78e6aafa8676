/*
 * Looks up, deletes and discards Gmail drafts through the command dispatcher, against a fake
 * Google server and a local store. A test puts drafts on the fake, copies some into the store,
 * runs a command and then compares three things: what the server still holds, which requests it
 * received and which rows remain. Discarding a whole thread goes furthest: it deletes the listed
 * drafts, trashes leftover draft messages and removes local rows, and its summary text gives the
 * counts.
 */
#include "mail/drafts.h"

#include <gtest/gtest.h>

#include "mail_fixture.h"

namespace {

using app::Json;
using mailtest::kMe;
using mailtest::raw_message;

class Drafts : public mailtest::GmailBox {
 protected:
  // The id of the message behind the newest fake draft.
  std::string add_draft(const std::string& subject, const std::string& thread) {
    // The message id is found as the one present after adding the draft but not before.
    auto before = google.message_ids(kMe);
    google.add_draft(kMe, raw_message(subject), thread);
    for (const auto& id : google.message_ids(kMe))
      if (std::find(before.begin(), before.end(), id) == before.end()) return id;
    ADD_FAILURE() << "no draft message";
    return "";
  }
  size_t deletes() { return google.requests_to("/drafts/").size(); }
};

TEST_F(Drafts, LookupAndDelete) {
  std::string msg = add_draft("juodrastis", "t1");
  auto id = call("draft_id", {{"messageId", msg}});
  ASSERT_TRUE(id.ok) << id.error;
  ASSERT_TRUE(id.value.is_string());
  EXPECT_EQ(id.value, google.draft_ids(kMe).at(0));
  auto none = call("draft_id", {{"messageId", "nera"}});
  ASSERT_TRUE(none.ok) << none.error;
  EXPECT_EQ(none.value, nullptr);

  // Forgets the lookup's requests, so that the check below sees only what the empty id caused,
  // which must be nothing.
  google.clear_requests();
  auto empty = call("delete_draft", {{"draftId", ""}});
  ASSERT_TRUE(empty.ok);
  EXPECT_TRUE(google.requests().empty());
  ASSERT_TRUE(call("delete_draft", {{"draftId", id.value}}).ok);
  EXPECT_TRUE(google.draft_ids(kMe).empty());
  EXPECT_TRUE(call("delete_draft", {{"draftId", id.value}}).ok) << "a draft already gone";
}

TEST_F(Drafts, DiscardDraftRemovesServerDraftAndStoredRow) {
  std::string msg = add_draft("juodrastis", "t1");
  put_from_google(msg);
  ASSERT_TRUE(call("discard_draft", {{"messageId", msg}}).ok);
  EXPECT_TRUE(google.draft_ids(kMe).empty());
  EXPECT_FALSE(store().exists(msg));

  // A message with no draft behind it only leaves the store.
  put(mailtest::stored("plain", "t2", 1000));
  google.clear_requests();
  ASSERT_TRUE(call("discard_draft", {{"messageId", "plain"}}).ok);
  EXPECT_FALSE(store().exists("plain"));
  // Other requests are allowed, such as looking for a draft; only a deletion would be wrong.
  for (const auto& r : google.requests()) EXPECT_NE(r.method, "DELETE");
}

TEST_F(Drafts, ThreadWithoutDrafts) {
  put(mailtest::stored("a", "t1", 1000));
  auto a = call("discard_thread_drafts", {{"threadId", "t1"}});
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_EQ(a.value, "juodraščių Gmail'e: 0, vietinių: 0");
}

TEST_F(Drafts, ListedDraftsLeftoversAndLocalRows) {
  std::string d1 = add_draft("d1", "t1");
  std::string d2 = add_draft("d2", "t1");
  add_draft("kitur", "t2");
  // A draft message the drafts listing no longer shows.
  std::string orphan = google.add_message(kMe, raw_message("orphan"), {"DRAFT"}, "t1");
  put_from_google(d1);
  put_from_google(d2);
  // This row is DRAFT and TRASH at once, so it must not be counted. The orphan was never stored
  // locally, which leaves d1 and d2 as the two local rows in the summary.
  put(mailtest::stored("trashed-draft", "t1", 5, "DRAFT,TRASH"));
  auto a = call("discard_thread_drafts", {{"threadId", "t1"}});
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_EQ(a.value, "juodraščių Gmail'e: 2, papildomai pašalinta: 1, vietinių: 2");
  EXPECT_EQ(google.draft_ids(kMe).size(), 1u) << "the other thread's draft stays";
  // The leftover has no draft to delete, so it is trashed as a message instead.
  EXPECT_EQ(google.requests_to("/messages/" + orphan + "/trash").size(), 1u);
  EXPECT_FALSE(store().exists(d1));
  EXPECT_TRUE(store().exists("trashed-draft")) << "a trashed draft is not a draft";
}

TEST_F(Drafts, GmailStillShowingDraftsKeepsTheLocalRows) {
  std::string orphan = google.add_message(kMe, raw_message("orphan"), {"DRAFT"}, "t1");
  put_from_google(orphan);
  google.fail({"POST", "/trash", 200, "{}", 1});  // accepted, yet nothing happens
  auto a = call("discard_thread_drafts", {{"threadId", "t1"}});
  // While the server still shows a draft the command fails and the local row stays, so the store
  // does not hide something that exists.
  EXPECT_EQ(a.error, "Gmail vis dar rodo 1 juodraštį(-us) šioje gijoje (juodraščių Gmail'e: 0, papildomai pašalinta: 1)");
  EXPECT_TRUE(store().exists(orphan));
}

TEST_F(Drafts, UnreachableThreadSkipsTheLeftoverPass) {
  add_draft("d1", "t1");
  std::string orphan = google.add_message(kMe, raw_message("orphan"), {"DRAFT"}, "t1");
  put_from_google(orphan);
  // The thread cannot be read on any try, so the leftover pass is left out of the summary. The
  // listed draft is still deleted, and the one local row removed is the orphan's.
  google.fail({"GET", "/threads/", 503, "", -1});
  auto a = call("discard_thread_drafts", {{"threadId", "t1"}});
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_EQ(a.value, "juodraščių Gmail'e: 1, vietinių: 1");
  EXPECT_FALSE(store().exists(orphan));
}

TEST_F(Drafts, TheDraftListingStopsAfterTenPages) {
  // Each page names a further one, so only a limit ends the listing. At 500 drafts a page, ten
  // pages cover at most 5000.
  google.fail({"GET", "/drafts", 200, R"({"drafts":[],"nextPageToken":"vis"})", -1});
  auto a = call("discard_thread_drafts", {{"threadId", "t1"}});
  ASSERT_TRUE(a.ok) << a.error;
  auto listings = google.requests_to("/drafts");
  EXPECT_EQ(listings.size(), 10u);
  EXPECT_NE(listings.back().target.find("pageToken=vis"), std::string::npos);
  EXPECT_NE(listings.front().target.find("maxResults=500"), std::string::npos);
}

TEST_F(Drafts, ImapMailboxNeedsNoGmail) {
  auto box = app.add_imap("jonas@imone.lt");
  ASSERT_TRUE(app::activate(app.state(), box.id).ok());
  // Cleared after activation, so that the final check covers the two draft commands alone.
  google.clear_requests();
  auto id = call("draft_id", {{"messageId", "x"}});
  ASSERT_TRUE(id.ok);
  EXPECT_EQ(id.value, nullptr);
  EXPECT_TRUE(call("delete_draft", {{"draftId", "x"}}).ok);
  EXPECT_TRUE(google.requests().empty());
}

}  // namespace
