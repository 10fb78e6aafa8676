/*
 * Runs the bulk fetch and the bulk label refresh against a fake Gmail and a real store in a
 * temporary directory. A test fills the fake through the fixture, makes one bulk call, then
 * compares the returned result, the rows in the store and the fake's counters of requests and of
 * the peak in flight. The two operations differ in what they treat as failure, and the tests fix
 * that difference.
 */
#include "gmail/bulk.h"

#include <gtest/gtest.h>

#include "gmail/fake_sync_api.h"
#include "sync/store_fixture.h"

namespace {

using testing_support::FakeGmailApi;

struct Bulk : ::testing::Test {
  testing_support::TempDir dir;
  db::DbPtr store = testing_support::open_store(dir);
  FakeGmailApi gmail;
  // Adds messages m0 to m(n-1) to the fake and returns their ids. The store stays untouched, so
  // they all count as missing until a fetch.
  std::vector<std::string> ids(int n, const std::string& labels = "INBOX") {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) {
      std::string id = "m" + std::to_string(i);
      gmail.add(FakeGmailApi::msg(id, labels));
      out.push_back(id);
    }
    return out;
  }
};

// Without Gmail's own pacing (gmail/pacer.h), which applies to its requests,
// as many ids as kMostInFlight are asked for at once.
TEST_F(Bulk, FetchStoresEachMissingIdOnceManyInFlight) {
  auto list = ids(12);
  // The list now has 14 entries but 12 distinct ids, so both the result and the request count must
  // stay at 12.
  list.push_back("m3");
  list.push_back("m3");
  gmail.gather = 12;
  gmail.delay = std::chrono::milliseconds(20);
  auto r = gmail::fetch_missing(*store, gmail.api(), list, false);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->size(), 12u);
  EXPECT_EQ(gmail.requests.load(), 12);
  EXPECT_EQ(gmail.max_in_flight.load(), 12);
  EXPECT_TRUE(store->exists("m11"));
}

TEST_F(Bulk, FetchSkipsStoredIdsUnlessForced) {
  auto list = ids(2);
  // Plants a stored copy whose subject differs from the one in the fake, so the subject shows
  // later whether m0 was read again.
  auto stale = FakeGmailApi::msg("m0", "INBOX");
  stale.subject = "sena";
  ASSERT_TRUE(store->upsert(stale).ok());

  auto r = gmail::fetch_missing(*store, gmail.api(), list, false);
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r->size(), 1u);
  EXPECT_EQ(r->front().id, "m1");
  EXPECT_EQ(store->get("m0").value()->subject, "sena");

  r = gmail::fetch_missing(*store, gmail.api(), list, true);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->size(), 2u);
  EXPECT_EQ(store->get("m0").value()->subject, "Tema m0");
}

TEST_F(Bulk, FetchToleratesSomeFailuresAndFailsOnlyWhenAllDo) {
  auto list = ids(10);
  gmail.fail["m4"] = "Tinklo klaida: reset";
  auto r = gmail::fetch_missing(*store, gmail.api(), list, false);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->size(), 9u);
  EXPECT_FALSE(store->exists("m4"));

  // Both kinds of failure must fail the fetch once no id succeeds; a fresh store per case keeps
  // the rows fetched above from hiding the ids.
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {{"network", "Tinklo klaida: "}, {"rate limit", "[gmail-limit] Gmail riboja užklausas "}};
  for (const auto& c : cases) {
    testing_support::TempDir d2;
    auto empty = testing_support::open_store(d2);
    std::set<std::string> texts;
    // The assignment yields the stored text, so the set collects the same ten texts the fake will
    // answer with.
    for (const auto& id : list) texts.insert(gmail.fail[id] = c.text + id);
    auto all = gmail::fetch_missing(*empty, gmail.api(), list, false);
    ASSERT_FALSE(all.ok()) << c.name;
    // The requests overlap, so the test accepts the text of whichever id is reported.
    EXPECT_TRUE(texts.count(all.error())) << all.error();
    EXPECT_EQ(empty->message_count(), 0);
  }
}

TEST_F(Bulk, FetchOfNothingMakesNoRequest) {
  auto r = gmail::fetch_missing(*store, gmail.api(), {}, false);
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r->empty());
  EXPECT_EQ(gmail.requests.load(), 0);
}

TEST_F(Bulk, RefreshRewritesLabelsDeletesGoneAndReadsOnlyStored) {
  auto list = ids(6, "INBOX,UNREAD");
  ASSERT_TRUE(gmail::fetch_missing(*store, gmail.api(), list, false).ok());
  gmail.messages["m0"].labels = "INBOX";                 // read elsewhere
  gmail.messages["m1"].labels = "";                      // no labelIds at all
  gmail.messages.erase("m2");                            // gone from the server
  gmail.fail["m3"] = "Gmail klaida (500 Internal Server Error): x";
  // The fetch above used the same counters; they are cleared so that the numbers below belong to
  // the refresh alone.
  gmail.requests = 0;
  gmail.max_in_flight = 0;
  gmail.gather = 6;
  gmail.delay = std::chrono::milliseconds(20);

  // Eight entries lead to six requests: the second m0 is a duplicate, and an id absent from the
  // store is not asked for.
  std::vector<std::string> wanted = {"m0", "m1", "m2", "m3", "m4", "m5", "m0", "never-stored"};
  auto r = gmail::refresh_labels(*store, gmail.api(), wanted);
  ASSERT_TRUE(r.ok()) << r.error();
  // Counts m0, m1, m2, m4 and m5. Deleting the vanished m2 counts as a success, while the 500 for
  // m3 is left out without failing the call.
  EXPECT_EQ(r.value(), 5u);
  EXPECT_EQ(gmail.requests.load(), 6);
  EXPECT_EQ(gmail.max_in_flight.load(), 6);
  EXPECT_EQ(store->labels_of("m0"), std::vector<std::string>{"INBOX"});
  EXPECT_FALSE(store->get("m0").value()->is_unread);
  EXPECT_TRUE(store->labels_of("m1").empty());
  EXPECT_FALSE(store->get("m1").value()->is_unread);
  EXPECT_FALSE(store->exists("m2"));
}

TEST_F(Bulk, RefreshFailsOnlyWhenEveryReadWasRateLimited) {
  auto list = ids(10);
  ASSERT_TRUE(gmail::fetch_missing(*store, gmail.api(), list, false).ok());
  for (const auto& id : list) gmail.fail[id] = "[gmail-limit] Gmail riboja užklausas";
  auto r = gmail::refresh_labels(*store, gmail.api(), list);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "[gmail-limit] Gmail riboja užklausas");

  // One answer among nine rate limits is enough to turn the error into a count of 1.
  gmail.fail.erase("m7");
  r = gmail::refresh_labels(*store, gmail.api(), list);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value(), 1u);

  // Here ten network failures give a count of 0 and no error, whereas fetch_missing fails when all
  // its ids do.
  for (const auto& id : list) gmail.fail[id] = "Tinklo klaida: reset";
  r = gmail::refresh_labels(*store, gmail.api(), list);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value(), 0u);
}

}  // namespace
