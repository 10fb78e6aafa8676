/*
 * Checks how a folder name and a time limit become a request to the mail server, and what filling
 * a folder then stores. The first two tests cover the plain mappings for Gmail and IMAP; the last
 * runs fill_folder with a fake Gmail and a store in a temp folder.
 */
#include "sync/fill.h"

#include <gtest/gtest.h>

#include "sync/fake_gmail_api.h"
#include "sync/store_fixture.h"

namespace {

using testing_support::FakeGmailApi;

TEST(FillFolder, GmailListingOfEachFolder) {
  // `before` is in milliseconds while the query takes whole seconds, rounded down: 1700000000999
  // becomes before:1700000000. Labels are passed by id beside the query, and `listed` false marks
  // folders with no Gmail listing.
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
    auto l = mailsync::gmail_listing(c.folder, c.before);
    ASSERT_EQ(l.has_value(), c.listed) << c.folder;
    // Nothing to compare for an unlisted folder, and reading an empty optional would be undefined.
    if (!l) continue;
    EXPECT_EQ(l->query, c.query) << c.folder;
    EXPECT_EQ(l->label_id, c.label) << c.folder;
  }
}

TEST(FillFolder, ImapRoleOfEachFolder) {
  EXPECT_EQ(mailsync::imap_fill_role("all"), "archive");
  EXPECT_EQ(mailsync::imap_fill_role("unread"), "inbox");
  for (const char* same : {"inbox", "sent", "trash", "drafts"}) EXPECT_EQ(mailsync::imap_fill_role(same), same);
  for (const char* none : {"starred", "snoozed", "scheduled", "cat:x", "project:1", "label:L"})
    EXPECT_FALSE(mailsync::imap_fill_role(none).has_value()) << none;
}

TEST(FillFolder, CountsOnlyNewlyStoredMessages) {
  testing_support::TempDir dir;
  auto store = testing_support::open_store(dir);
  FakeGmailApi gmail;
  for (const char* id : {"a", "b", "c"}) {
    gmail.add(FakeGmailApi::msg(id, "SENT"));
    // The limit of 9999 ms used below is cut to before:9, so the fake must know the listing by
    // exactly this query.
    gmail.listings["in:sent before:9"].push_back(id);
  }
  // With b already stored, the first fill counts only a and c; the second finds all three and
  // counts 0.
  ASSERT_TRUE(store->upsert(FakeGmailApi::msg("b", "SENT")).ok());
  auto r = mailsync::fill_folder(*store, gmail.api(), "sent", 9999, mailsync::kFillPage);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.value(), 2u);
  r = mailsync::fill_folder(*store, gmail.api(), "sent", 9999, mailsync::kFillPage);
  EXPECT_EQ(r.value(), 0u);
  // Reset so that the check below shows a folder without a listing sends no request at all.
  gmail.requests = 0;
  EXPECT_EQ(mailsync::fill_folder(*store, gmail.api(), "snoozed", std::nullopt, 50).value(), 0u);
  EXPECT_EQ(gmail.requests.load(), 0);
}

}  // namespace
