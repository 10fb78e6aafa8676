/*
 * Lists mailbox folders page by page, counts threads and answers with the label list, all through
 * the command dispatcher. Tests fill the store with messages, or the fake Google server with
 * labels, and compare the JSON that comes back. Paging is driven by the caller, who passes the
 * date of the last row to get the next page. Labels are also checked offline, where they come from
 * a cache saved by an earlier online call.
 */
#include <gtest/gtest.h>

#include <set>

#include "mail/folders.h"
#include "mail_fixture.h"

namespace {

using app::Json;
using mailtest::GmailBox;
using mailtest::stored;

class Folders : public GmailBox {};

TEST_F(Folders, TwoHundredFiftyThreadsComeInPagesOfHundredHundredFifty) {
  // One message per thread, each a second newer than the last. The distinct dates matter because a
  // date serves as the page cursor.
  for (int i = 0; i < 250; ++i) put(stored("m" + std::to_string(i), "t" + std::to_string(i), 1'000'000 + i * 1000));
  std::vector<size_t> pages;
  std::set<std::string> seen;
  Json before = nullptr;
  // Lets the very first row pass the comparison below.
  int64_t last = INT64_MAX;
  for (int page = 0; page < 4; ++page) {
    auto a = call("list_messages", {{"folder", "inbox"}, {"search", ""}, {"before", before}});
    ASSERT_TRUE(a.ok) << a.error;
    pages.push_back(a.value.size());
    for (const auto& row : a.value) {
      EXPECT_TRUE(seen.insert(row["thread_id"].get<std::string>()).second) << "thread listed twice";
      EXPECT_LT(row["internal_date"].get<int64_t>(), last) << "newest first";
      last = row["internal_date"];
    }
    if (a.value.empty()) break;
    // The next page starts strictly before this date. The first page runs from 1,249,000 down to
    // 1,150,000, so the second begins at 1,149,000.
    before = a.value.back()["internal_date"];
  }
  EXPECT_EQ(pages, (std::vector<size_t>{100, 100, 50, 0}));
  EXPECT_EQ(seen.size(), 250u);
}

TEST_F(Folders, BlankSearchIsNoSearchAndTextFilters) {
  put(stored("a", "ta", 1000));
  auto b = stored("b", "tb", 2000);
  b.subject = "Sąskaita už vandenį";
  put(b);
  auto none = call("list_messages", {{"folder", "inbox"}, {"search", ""}, {"before", nullptr}});
  // Leaving out before must also give the same answer as passing null.
  auto blank = call("list_messages", {{"folder", "inbox"}, {"search", "  \t "}});
  ASSERT_TRUE(none.ok && blank.ok) << none.error << blank.error;
  EXPECT_EQ(blank.value, none.value);
  EXPECT_EQ(none.value.size(), 2u);
  auto hit = call("list_messages", {{"folder", "inbox"}, {"search", " vandenį "}, {"before", nullptr}});
  ASSERT_TRUE(hit.ok) << hit.error;
  ASSERT_EQ(hit.value.size(), 1u);
  EXPECT_EQ(hit.value[0]["id"], "b");
}

TEST_F(Folders, ArgumentsAreChecked) {
  auto a = call("list_messages", {{"search", ""}});
  EXPECT_FALSE(a.ok);
  EXPECT_NE(a.error.find("folder"), std::string::npos) << a.error;
  auto b = call("list_messages", {{"folder", "inbox"}, {"search", ""}, {"before", "vakar"}});
  EXPECT_FALSE(b.ok);
}

TEST_F(Folders, CountsOnAnEmptyStoreAndWithMail) {
  auto a = call("counts");
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_EQ(a.value.dump().rfind(R"({"inbox_unread":0,"scheduled":0,"folders":{)", 0), 0u) << a.value.dump();
  // The fallback of -1 makes a missing key fail instead of passing as a zero.
  for (const char* key : {"inbox", "unread", "starred", "drafts", "snoozed", "scheduled"})
    EXPECT_EQ(a.value["folders"].value(key, -1), 0) << key;

  // Three unread messages lie in two threads, and the expected count is 2 because threads are
  // counted, not messages.
  put(stored("u1", "t1", 1000, "INBOX,UNREAD", true));
  put(stored("u2", "t1", 2000, "INBOX,UNREAD", true));
  put(stored("u3", "t2", 3000, "INBOX,UNREAD", true));
  ASSERT_TRUE(store().add_scheduled("send", 5000, "{}", "x").ok());
  auto b = call("counts");
  ASSERT_TRUE(b.ok);
  EXPECT_EQ(b.value["inbox_unread"], 2);
  EXPECT_EQ(b.value["scheduled"], 1);
  EXPECT_EQ(b.value["folders"]["unread"], 2);
}

TEST_F(Folders, LabelsSortedCachedAndAnsweredOffline) {
  google.add_label(mailtest::kMe, "Label_2", "beta");
  google.add_label(mailtest::kMe, "Label_1", "Alpha");
  google.add_label(mailtest::kMe, "Label_3", "alpha");
  const Json want = Json::parse(R"([{"id":"Label_1","name":"Alpha"},{"id":"Label_3","name":"alpha"},
                                     {"id":"Label_2","name":"beta"}])");
  auto online = call("labels");
  ASSERT_TRUE(online.ok) << online.error;
  EXPECT_EQ(online.value, want);
  // The cache keeps id and name pairs already in sorted order, which is what the offline call
  // below answers from.
  EXPECT_EQ(app.state().setting("labels_cache"), R"([["Label_1","Alpha"],["Label_3","alpha"],["Label_2","beta"]])");

  offline();
  auto cached = call("labels");
  ASSERT_TRUE(cached.ok) << cached.error;
  EXPECT_EQ(cached.value, want);
}

TEST_F(Folders, LabelsWithoutCacheOrNetworkAreEmpty) {
  offline();
  auto a = call("labels");
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_EQ(a.value, Json::array());
  // Signed out: no refresh token at all.
  ASSERT_TRUE(app.state().set("labels_cache", "not json").ok());
  // With the token gone and the cache unparsable, the answer must still be an empty list rather
  // than an error.
  secrets::remove("google_refresh_token");
  auto b = call("labels");
  ASSERT_TRUE(b.ok) << b.error;
  EXPECT_EQ(b.value, Json::array());
}

TEST_F(Folders, LabelsOfAnImapMailboxAreEmptyWithoutAsking) {
  auto box = app.add_imap("jonas@imone.lt");
  ASSERT_TRUE(app::activate(app.state(), box.id).ok());
  // A filled cache shows that the empty answer is due to the kind of mailbox and not to a lack of
  // stored labels.
  ASSERT_TRUE(app.state().set("labels_cache", R"([["Label_1","Alpha"]])").ok());
  google.clear_requests();
  auto a = call("labels");
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_EQ(a.value, Json::array());
  EXPECT_TRUE(google.requests().empty());
}

}  // namespace
