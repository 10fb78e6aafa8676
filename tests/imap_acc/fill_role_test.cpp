/*
 * Checks which mailbox role a fill uses for a list folder: two are renamed, four keep their name,
 * and the others tried have none.
 */
#include <gtest/gtest.h>

#include "imap_acc/paging.h"

namespace {

TEST(FillRole, RoleOfEachListFolder) {
  EXPECT_EQ(imap_acc::fill_role("all"), "archive");
  EXPECT_EQ(imap_acc::fill_role("unread"), "inbox");
  for (const char* same : {"inbox", "sent", "trash", "drafts"}) EXPECT_EQ(imap_acc::fill_role(same), same);
  for (const char* none : {"starred", "snoozed", "scheduled", "cat:x", "project:1", "label:L"})
    EXPECT_FALSE(imap_acc::fill_role(none).has_value()) << none;
}

}  // namespace
