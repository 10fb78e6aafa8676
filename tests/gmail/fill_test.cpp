#include "gmail/fill.h"

#include <gtest/gtest.h>

#include "gmail/fake_sync_api.h"
#include "sync/store_fixture.h"

namespace {

using testing_support::FakeGmailApi;

TEST(FillFolder, GmailListingOfEachFolder) {
  struct Case {
    const char* folder;
    std::optional<int64_t> before;
    bool listed;
    const char* query;
    std::optional<std::string> label;
  } cases[] = {
      {"all", std::nullopt, true, "-in:trash -in:spam -in:drafts", std::nullopt},
      {"all", 1700000000999, true, "-in:trash -in:spam -in:drafts before:1700000000", std::nullopt},
      {"unread", 5000, true, "in:inbox before:5", std::nullopt},
      {"inbox", std::nullopt, true, "in:inbox", std::nullopt},
      {"sent", std::nullopt, true, "in:sent", std::nullopt},
      {"trash", std::nullopt, true, "in:trash", std::nullopt},
      {"drafts", std::nullopt, true, "in:drafts", std::nullopt},
      {"starred", std::nullopt, true, "is:starred", std::nullopt},
      {"label:Label_7", std::nullopt, true, "", "Label_7"},
      {"label:Label_7", 42000, true, "before:42", "Label_7"},
      {"label:", std::nullopt, true, "", ""},
      {"snoozed", std::nullopt, false, "", std::nullopt},
      {"scheduled", std::nullopt, false, "", std::nullopt},
      {"cat:info", std::nullopt, false, "", std::nullopt},
      {"project:3", std::nullopt, false, "", std::nullopt},
  };
  for (const auto& c : cases) {
    auto l = gmail::gmail_listing(c.folder, c.before);
    ASSERT_EQ(l.has_value(), c.listed) << c.folder;
    if (!l) continue;
    EXPECT_EQ(l->query, c.query) << c.folder;
    EXPECT_EQ(l->label_id, c.label) << c.folder;
  }
}

// Each page lists below the folder's mark and moves the mark below the
// second of its oldest message: the messages of that second the listing
// cut are listed again. A listing of one second only is asked again, four
// times larger. The list shows the folder down to the mark's floor; what
// a page brought into it is counted, stored before or not.
TEST(FillFolder, PagesGoBelowTheMarkAndTakeWholeSeconds) {
  testing_support::TempDir dir;
  auto store = testing_support::open_store(dir);
  FakeGmailApi gmail;
  for (auto [id, date] : {std::pair{"d", 5000}, {"c", 4500}, {"b", 4200}, {"a", 1000}})
    gmail.add(FakeGmailApi::msg(id, "SENT", date));
  gmail.listings["in:sent"] = {"d", "c"};
  gmail.listings["in:sent before:5"] = {"c", "b", "a"};
  ASSERT_TRUE(store->upsert(FakeGmailApi::msg("a", "SENT", 1000)).ok());  // a search hit
  auto listed = [&] {
    std::vector<std::string> out;
    auto rows = store->list("sent", "", 100, std::nullopt);
    for (const auto& row : rows.value()) out.push_back(row.id);
    return out;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(listed(), V{"a"});  // no mark yet: everything stored

  auto page = [&](std::optional<int64_t> before) {
    auto r = gmail::fill_folder(*store, gmail.api(), "sent", before, 2);
    EXPECT_TRUE(r.ok()) << r.error();
    return r.value_or(99);
  };
  EXPECT_EQ(page(std::nullopt), 1u);  // d; c's second is not whole yet
  EXPECT_EQ(listed(), V{"d"});
  EXPECT_EQ(store->paging_mark("sent").value(), (db::PagingMark{0, 5, 5000}));
  EXPECT_EQ(page(std::nullopt), 0u);  // the newest page again: nothing new, the mark stays
  EXPECT_EQ(store->paging_mark("sent").value(), (db::PagingMark{0, 5, 5000}));
  gmail.queries.clear();
  EXPECT_EQ(page(5000), 3u);  // c and b share a second: asked again for 8, the start reached
  EXPECT_EQ(gmail.queries, (V{"in:sent before:5", "in:sent before:5"}));
  EXPECT_EQ(listed(), (V{"d", "c", "b", "a"}));
  EXPECT_EQ(store->paging_mark("sent").value(), (db::PagingMark{0, 0, db::kNoFloor}));
  gmail.requests = 0;
  EXPECT_EQ(page(1000), 0u);
  EXPECT_EQ(gmail::fill_folder(*store, gmail.api(), "snoozed", std::nullopt, 50).value(), 0u);
  EXPECT_EQ(gmail.requests.load(), 0);

  // "unread" pages the inbox; a page whose fetch failed keeps the mark.
  gmail.add(FakeGmailApi::msg("n", "INBOX,UNREAD", 9000));
  gmail.listings["in:inbox"] = {"n"};
  gmail.fail["n"] = "Tinklo klaida: x";
  auto unread = gmail::fill_folder(*store, gmail.api(), "unread", std::nullopt, 50);
  EXPECT_FALSE(unread.ok());
  EXPECT_FALSE(store->paging_mark("inbox").value());
  gmail.fail.clear();
  EXPECT_EQ(gmail::fill_folder(*store, gmail.api(), "unread", std::nullopt, 50).value(), 1u);
  EXPECT_EQ(store->paging_mark("inbox").value(), (db::PagingMark{0, 0, db::kNoFloor}));
}

}  // namespace
