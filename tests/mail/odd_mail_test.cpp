// Odd messages through the fake Google, stored as a synchronisation stores
// them: the same body and attachment names as through the test Dovecot
// (sync_peers_test.cpp reads the same table).
#include <gtest/gtest.h>

#include "mail_fixture.h"
#include "support/odd_mail.h"

namespace {

class OddMailGmail : public mailtest::GmailBox {};

TEST_F(OddMailGmail, StoredLikeTheImapCopy) {
  for (const auto& c : testing_support::odd_mail()) {
    if (c.imap_only) continue;
    SCOPED_TRACE(c.what);
    const std::string id = google.add_message(mailtest::kMe, c.raw, {"INBOX"});
    ASSERT_NO_FATAL_FAILURE(put_from_google(id));
    auto m = store().get(id);
    ASSERT_TRUE(m.ok() && m->has_value());
    EXPECT_NE((*m)->body_text.find(c.text_has), std::string::npos) << (*m)->body_text;
    std::vector<std::string> names;
    for (const auto& a : (*m)->attachments) names.push_back(a.filename);
    EXPECT_EQ(names, c.names);
  }
}

}  // namespace
