// One mailbox per account for the program's life, dropped when the account
// is removed, and the Gmail quota budget its bulk calls share.
#include <gtest/gtest.h>

#include <thread>

#include "mail/mailbox.h"
#include "mail_fixture.h"
#include "util/fmt.h"

namespace {

class MailboxLife : public mailtest::GmailBox {};

TEST_F(MailboxLife, OneMailboxPerAccountUntilItIsRemoved) {
  AppState& state = app.state();
  const auto shown = mail::mailbox_of(state);
  EXPECT_EQ(mail::mailbox_of(state), shown) << "the next command gets the same mailbox";

  const accounts::Account other = app.add_imap("jonas@pastas.lt");
  auto store = state.open_db(other);
  ASSERT_TRUE(store.ok()) << store.error();
  std::weak_ptr<mail::Mailbox> others;
  {
    app::ActingFor acting(state, other, store.value());
    auto box = mail::mailbox_of(state);
    EXPECT_NE(box, shown) << "each account has its own";
    EXPECT_EQ(mail::mailbox_of(state), box);
    others = box;
  }
  EXPECT_FALSE(others.expired()) << "kept between commands";
  ASSERT_TRUE(call("remove_account", app::Json{{"id", other.id}}).ok);
  EXPECT_TRUE(others.expired()) << "dropped with its account";
  EXPECT_EQ(mail::mailbox_of(state), shown) << "the others stay";
}

// Gmail counts its quota per user: two bulk calls of one account at once
// (here two server searches, each fetching 30 messages the store lacks) share
// one budget instead of each spending up to the whole of it.
TEST_F(MailboxLife, BulkCallsOfOneAccountTogetherStayWithinGmailsQuota) {
  for (int i = 0; i < 30; ++i) {
    google.add_message(mailtest::kMe, mailtest::raw_message(util::fmt("alfa-{}", i)), {"INBOX"});
    google.add_message(mailtest::kMe, mailtest::raw_message(util::fmt("beta-{}", i)), {"INBOX"});
  }
  ASSERT_TRUE(app.state().token().ok());  // the sign-in is not part of what is measured
  google.reset_load();

  Result<std::vector<std::string>> alfa = err(""), beta = err("");
  std::thread other([&] { beta = mail::mailbox_of(app.state())->search_threads("subject:beta"); });
  alfa = mail::mailbox_of(app.state())->search_threads("subject:alfa");
  other.join();

  ASSERT_TRUE(alfa.ok()) << alfa.error();
  ASSERT_TRUE(beta.ok()) << beta.error();
  EXPECT_EQ(alfa->size(), 30u);
  EXPECT_EQ(beta->size(), 30u);
  const auto load = google.load();
  EXPECT_LE(load.peak_units_per_second, 250);
  EXPECT_EQ(load.refused, 0);
}

}  // namespace
