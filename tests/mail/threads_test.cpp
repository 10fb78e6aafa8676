/*
 * Runs open_thread and thread_action against a scripted Gmail and a local message store, and
 * checks that the two stay in step. A test seeds both sides, makes the call, then compares the
 * answer, the requests Gmail received and the rows left in the store. A row put into the store
 * alone plays a message that the server no longer has. Failures are set up with offline() or
 * google.fail() after seeding and before the call they are meant for.
 */
#include "mail/threads.h"

#include <gtest/gtest.h>

#include "mail_fixture.h"

namespace {

using app::Json;
using mailtest::kMe;
using mailtest::raw_message;

class Threads : public mailtest::GmailBox {
 protected:
  // A Gmail thread of `n` messages, one day apart, stored as a sync would.
  std::vector<std::string> gmail_thread(const std::string& thread, int n, std::vector<std::string> labels) {
    // Ids come back oldest first, so back() is the newest message. With n = 3 the last one is
    // dated 172,800,000 ms after the first.
    std::vector<std::string> ids;
    for (int i = 0; i < n; ++i) {
      ids.push_back(google.add_message(kMe, raw_message(thread + std::to_string(i)), labels, thread,
                                       1'700'000'000'000 + i * 86'400'000));
      put_from_google(ids.back());
    }
    return ids;
  }
  // The labels are compared as one string, so their stored order counts: the inbox case below
  // expects UNREAD,INBOX, with the added label last.
  std::string labels_of(const std::string& id) { return db::join_labels(store().labels_of(id)); }
  size_t modify_calls() { return google.requests_to("/modify").size(); }
};

TEST_F(Threads, OpenRefreshesFromGmailAndMarksRead) {
  auto ids = gmail_thread("t1", 2, {"INBOX", "UNREAD"});
  put(mailtest::stored("gone", "t1", 1'600'000'000'000, "INBOX", false));  // deleted on the server since
  // markRead is left out and the messages still end up read, so a missing value counts as true.
  // The next test has to pass false.
  auto a = call("open_thread", {{"threadId", "t1"}});
  ASSERT_TRUE(a.ok) << a.error;
  ASSERT_EQ(a.value.size(), 2u);
  EXPECT_EQ(a.value[0]["id"], ids[0]);
  EXPECT_EQ(a.value[1]["id"], ids[1]);
  for (const auto& m : a.value) EXPECT_FALSE(m["is_unread"].get<bool>());
  EXPECT_FALSE(store().exists("gone"));
  ASSERT_EQ(google.requests_to("/threads/t1/modify").size(), 1u);
  // Both sides are parsed first, so key order and spacing in the request body do not matter.
  EXPECT_EQ(Json::parse(google.requests_to("/threads/t1/modify")[0].body),
            Json::parse(R"({"addLabelIds":[],"removeLabelIds":["UNREAD"]})"));
  EXPECT_EQ(google.message(kMe, ids[0])["labelIds"], Json::parse(R"(["INBOX"])"));
}

TEST_F(Threads, OpenWithoutMarkingRead) {
  gmail_thread("t1", 2, {"INBOX", "UNREAD"});
  put(mailtest::stored("gone", "t1", 1'600'000'000'000));
  auto a = call("open_thread", {{"threadId", "t1"}, {"markRead", false}});
  ASSERT_TRUE(a.ok) << a.error;
  ASSERT_EQ(a.value.size(), 2u);
  for (const auto& m : a.value) EXPECT_TRUE(m["is_unread"].get<bool>());
  EXPECT_FALSE(store().exists("gone"));
  EXPECT_EQ(modify_calls(), 0u);
}

TEST_F(Threads, OpenReadThreadMakesNoModifyCallAndStoresTheServersState) {
  auto ids = gmail_thread("t1", 1, {"INBOX"});
  // Only the stored row is made unread; Gmail still holds INBOX alone. The choice to send a modify
  // request must rest on the refreshed state, since the stale row would cause a needless call.
  auto stale = store().get(ids[0]).value().value();
  stale.is_unread = true;
  stale.labels = "INBOX,UNREAD";
  put(stale);
  // The category is set in the store alone, so a refresh that replaced the whole row with Gmail's
  // data would lose it.
  ASSERT_TRUE(store().set_category("t1", "info").ok());
  auto a = call("open_thread", {{"threadId", "t1"}, {"markRead", true}});
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_FALSE(a.value[0]["is_unread"].get<bool>());
  EXPECT_EQ(a.value[0]["category"], "info") << "the refresh keeps the category";
  EXPECT_EQ(modify_calls(), 0u);
}

TEST_F(Threads, OpenFallsBackToTheStoredCopy) {
  put(mailtest::stored("s1", "t9", 1000, "INBOX,UNREAD", true));
  offline();
  auto a = call("open_thread", {{"threadId", "t9"}});
  ASSERT_TRUE(a.ok) << a.error;
  ASSERT_EQ(a.value.size(), 1u);
  // Opening normally marks as read, but Gmail could not be told, so the stored copy stays unread.
  EXPECT_TRUE(a.value[0]["is_unread"].get<bool>());

  // With Gmail out of reach and nothing stored, the answer is an empty array and not an error.
  auto unknown = call("open_thread", {{"threadId", "niekas"}});
  ASSERT_TRUE(unknown.ok) << unknown.error;
  EXPECT_EQ(unknown.value, Json::array());
}

TEST_F(Threads, OpenKeepsStoredMessagesWhenGmailAnswersNone) {
  put(mailtest::stored("s1", "t9", 1000));
  // The status is 200, so this is no failed request. An empty message list must not be taken to
  // mean that the stored messages were deleted.
  google.fail({"GET", "/threads/t9", 200, R"({"id":"t9","messages":[]})", 1});
  auto a = call("open_thread", {{"threadId", "t9"}});
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_EQ(a.value.size(), 1u);
}

TEST_F(Threads, OpenWhenGmailRefusesTheReadMark) {
  gmail_thread("t1", 1, {"INBOX", "UNREAD"});
  // Only the modify request is refused; the thread itself can still be read. Opening therefore
  // succeeds, and the message stays unread as it is on the server.
  google.fail({"POST", "/modify", 500, "", 1});
  auto a = call("open_thread", {{"threadId", "t1"}});
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_TRUE(a.value[0]["is_unread"].get<bool>());
}

TEST_F(Threads, ActionTableOnGmail) {
  struct Case {
    std::string word;
    std::vector<std::string> start;  // labels of all three messages
    std::string server_path;         // the one changing request ("" : none)
    std::string oldest, newest;      // stored labels afterwards
  };
  // In a path, {} becomes the thread id and {n} the id of the newest message. The words unread and
  // star change just that newest message, so theirs are the two rows where the oldest and newest
  // labels differ.
  const std::vector<Case> cases = {
      {"read", {"INBOX", "UNREAD"}, "/threads/{}/modify", "INBOX", "INBOX"},
      {"unread", {"INBOX"}, "/messages/{n}/modify", "INBOX", "INBOX,UNREAD"},
      {"star", {"INBOX"}, "/messages/{n}/modify", "INBOX", "INBOX,STARRED"},
      {"unstar", {"INBOX", "STARRED"}, "/threads/{}/modify", "INBOX", "INBOX"},
      {"archive", {"INBOX", "UNREAD"}, "/threads/{}/modify", "UNREAD", "UNREAD"},
      {"inbox", {"UNREAD"}, "/threads/{}/modify", "UNREAD,INBOX", "UNREAD,INBOX"},
      {"trash", {"INBOX"}, "/threads/{}/trash", "TRASH", "TRASH"},
      {"done", {"INBOX", "UNREAD", "STARRED"}, "/threads/{}/modify", "STARRED", "STARRED"},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string thread = "th" + std::to_string(n++);
    auto ids = gmail_thread(thread, 3, c.start);
    // Each thread is snoozed before its action, so that the list at the end shows which words
    // cleared the snooze.
    ASSERT_TRUE(store().set_snooze(thread, 5'000).ok());
    // Requests made while seeding are dropped, so the count of one below belongs to the action.
    google.clear_requests();
    auto a = call("thread_action", {{"threadId", thread}, {"action", c.word}});
    ASSERT_TRUE(a.ok) << c.word << ": " << a.error;
    EXPECT_EQ(a.value, nullptr);
    std::string path = c.server_path;
    if (auto p = path.find("{}"); p != std::string::npos) path.replace(p, 2, thread);
    if (auto p = path.find("{n}"); p != std::string::npos) path.replace(p, 3, ids.back());
    EXPECT_EQ(google.requests_to(path).size(), 1u) << c.word << " " << path;
    EXPECT_EQ(labels_of(ids[0]), c.oldest) << c.word;
    EXPECT_EQ(labels_of(ids[1]), c.oldest) << c.word;
    EXPECT_EQ(labels_of(ids[2]), c.newest) << c.word;
    auto row = store().get(ids[0]).value().value();
    if (c.word == "done") {
      EXPECT_EQ(row.category.value_or(""), "info");
    }
    // The store follows what Gmail now says of the newest message.
    std::vector<std::string> server;
    const Json newest = google.message(kMe, ids[2]);
    for (const auto& l : newest["labelIds"]) server.push_back(l);
    // Gmail and the store may hold the same labels in a different order, so both lists are sorted
    // before they are compared.
    std::sort(server.begin(), server.end());
    auto local = db::split_labels(c.newest);
    std::sort(local.begin(), local.end());
    EXPECT_EQ(server, local) << c.word;
  }
  // "inbox" and "done" clear the snooze; list on "snoozed" shows what kept it.
  auto snoozed = store().list("snoozed", "", 100, std::nullopt).value();
  std::set<std::string> still;
  for (const auto& r : snoozed) still.insert(r.thread_id);
  // The numbers follow the table's order: th5 is the inbox row, th7 done and th0 read. A row
  // inserted above them shifts these ids.
  EXPECT_FALSE(still.count("th5"));
  EXPECT_FALSE(still.count("th7"));
  EXPECT_TRUE(still.count("th0"));
}

TEST_F(Threads, UntrashTakesGmailsLabels) {
  auto ids = gmail_thread("t1", 2, {"INBOX"});
  ASSERT_TRUE(call("thread_action", {{"threadId", "t1"}, {"action", "trash"}}).ok);
  // Added after the trash call and to the store alone, so untrash has a row to drop that Gmail
  // does not list.
  put(mailtest::stored("gone", "t1", 1'600'000'000'000, "TRASH"));
  auto a = call("thread_action", {{"threadId", "t1"}, {"action", "untrash"}});
  ASSERT_TRUE(a.ok) << a.error;
  // Trash left just TRASH in the store, so INBOX can only have come back from Gmail.
  EXPECT_EQ(labels_of(ids[0]), "INBOX");
  EXPECT_FALSE(store().exists("gone")) << "Gmail no longer has it";
}

TEST_F(Threads, ActionFailures) {
  auto ids = gmail_thread("t1", 1, {"INBOX"});
  // Clears what seeding sent, so that the zero below shows the unknown word was turned down before
  // any modify request.
  google.clear_requests();
  auto spam = call("thread_action", {{"threadId", "t1"}, {"action", "spam"}});
  EXPECT_EQ(spam.error, "Nežinomas veiksmas: spam");
  EXPECT_EQ(modify_calls(), 0u);

  offline();
  auto down = call("thread_action", {{"threadId", "t1"}, {"action", "archive"}});
  EXPECT_FALSE(down.ok);
  EXPECT_EQ(labels_of(ids[0]), "INBOX") << "no store change without Gmail";

  auto none = call("thread_action", {{"threadId", "tuscia"}, {"action", "star"}});
  EXPECT_FALSE(none.ok) << "a thread with no stored message: Gmail's error for the empty id";
}

}  // namespace
