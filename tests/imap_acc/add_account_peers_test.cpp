// Adding an IMAP mailbox end to end, through the command, against the real
// servers of the tests.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <set>

#include "app/app_state.h"
#include "db/db.h"
#include "imap_acc/add_account.h"
#include "smtp/smtp_refuser.h"
#include "secrets/secrets.h"
#include "support/app_fixture.h"
#include "support/mail_peers.h"

namespace {

// Each test gets a fresh application whose registry already holds one mailbox, "main", so the
// first one added gets the id a1 and the second a2.
class AddAccountPeers : public testing_support::PeersTest {
 protected:
  // The spaces around the address and the hosts make a successful add check trimming too, since
  // the tests expect the values back without them. The password goes in as it is, and no user name
  // is given.
  app::Json input(const testing_support::PeerUser& u, uint16_t smtp_port) {
    return app::Json{{"email", "  " + u.email + " "},
                     {"imap_host", " " + peers().host},
                     {"imap_port", 993},
                     {"smtp_host", peers().host + " "},
                     {"smtp_port", smtp_port},
                     {"password", u.password}};
  }
  // Counts the main mailbox too, so 1 means that nothing was added.
  size_t accounts() { return app.state().registry().accounts.size(); }
  testing_support::AppFixture app;
};

TEST_F(AddAccountPeers, RegistersActivatesAndRemembers) {
  auto first = peers().new_user();
  auto u = peers().new_user(" tarpas pradžioje");
  // Both usual submission ports are tried, 465 with TLS from the start and 587, by custom with
  // STARTTLS; only the second mailbox is looked at closely below.
  const std::pair<testing_support::PeerUser, uint16_t> adds[] = {{first, 465}, {u, 587}};
  for (const auto& [who, smtp_port] : adds) {
    SCOPED_TRACE(smtp_port);
    auto a = app.call("add_imap_account", app::Json{{"input", input(who, smtp_port)}});
    ASSERT_TRUE(a.ok) << a.error;
    EXPECT_EQ(a.value, who.email);
  }
  auto reg = app.state().registry();
  ASSERT_EQ(reg.accounts.size(), 3u);
  const auto& acc = reg.accounts.back();
  EXPECT_EQ(acc.id, "a2");
  EXPECT_EQ(reg.active, "a2");
  EXPECT_EQ(acc.kind, accounts::Kind::Imap);
  EXPECT_EQ(acc.email, u.email);
  // The store's file name is made from the id; the rollback test below relies on this to plant a
  // file in its way.
  EXPECT_EQ(acc.db_file, "dezute-a2.sqlite3");
  ASSERT_TRUE(acc.imap);
  EXPECT_EQ(acc.imap->imap_host, peers().host);
  EXPECT_EQ(acc.imap->smtp_port, 587);
  EXPECT_EQ(acc.imap->username, u.email);  // no user name given: the address
  // Passwords are kept in the secret store under a key with the mailbox's id, so two mailboxes do
  // not overwrite each other's.
  EXPECT_EQ(secrets::get("imap_password:a2"), std::optional<std::string>(u.password));
  EXPECT_EQ(app.state().setting("account_email"), u.email);
  auto conn = app.state().imap();
  ASSERT_TRUE(conn.ok()) << conn.error();
  EXPECT_EQ(conn->password, u.password);
}

// The same address again, in other letter case, and even with a wrong
// password: the mailbox there becomes current, nothing is added.
TEST_F(AddAccountPeers, TheSameAddressAgainSwitchesToTheMailboxThere) {
  auto u = peers().new_user();
  auto other = peers().new_user();
  ASSERT_TRUE(app.call("add_imap_account", app::Json{{"input", input(u, 465)}}).ok);
  ASSERT_TRUE(app.call("add_imap_account", app::Json{{"input", input(other, 465)}}).ok);
  // With a2 current, a switch to a1 further down can be told from nothing having happened.
  ASSERT_EQ(app.state().registry().active, "a2");

  auto again = input(u, 587);
  std::string upper = u.email;
  for (auto& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
  again["email"] = upper;
  again["password"] = "neteisingas";
  auto a = app.call("add_imap_account", app::Json{{"input", again}});
  ASSERT_TRUE(a.ok) << a.error;
  // The address comes back as first registered, not in the capitals just sent.
  EXPECT_EQ(a.value, u.email);
  EXPECT_EQ(app.state().registry().active, "a1");
  EXPECT_EQ(accounts(), 3u);
  const auto reg = app.state().registry();
  const auto* kept = reg.get("a1");
  ASSERT_TRUE(kept && kept->imap);
  // Still 465, not the 587 sent this time: the settings and the password of the mailbox there are
  // left as they were.
  EXPECT_EQ(kept->imap->smtp_port, 465);
  EXPECT_EQ(secrets::get("imap_password:a1"), std::optional<std::string>(u.password));
  EXPECT_EQ(app.state().setting("account_email"), u.email);
}

TEST_F(AddAccountPeers, NothingIsRegisteredWhenATestFails) {
  auto u = peers().new_user();
  struct Case {
    const char* what;
    app::Json in;
    std::string starts;
  };
  // Each case spoils one field of an input that would otherwise pass, so the error can come only
  // from that field.
  auto wrong_password = input(u, 465);
  wrong_password["password"] = "neteisingas";
  auto no_tls = input(u, peers().smtp_plain_port);
  auto bad_address = input(u, 465);
  bad_address["email"] = "   ";
  auto no_at = input(u, 465);
  no_at["email"] = "vardas.example.lt";
  const Case cases[] = {
      {"wrong password", wrong_password, "Neteisingas vartotojas arba slaptažodis ("},
      {"SMTP without TLS", no_tls, "SMTP: "},
      {"blank address", bad_address, "Neteisingas el. pašto adresas"},
      {"address without @", no_at, "Neteisingas el. pašto adresas"},
  };
  // All cases share one application, so a mailbox left behind by one would also show in the counts
  // after it.
  for (const auto& c : cases) {
    auto a = app.call("add_imap_account", app::Json{{"input", c.in}});
    ASSERT_FALSE(a.ok) << c.what;
    EXPECT_EQ(a.error.rfind(c.starts, 0), 0u) << c.what << ": " << a.error;
    EXPECT_EQ(accounts(), 1u) << c.what;
  }
}

TEST_F(AddAccountPeers, WrongSmtpPasswordRegistersNothing) {
  auto u = peers().new_user();
  // It is given the certificate of the real servers, so that the TLS handshake can succeed and the
  // refusal comes at the login.
  imap_test::SmtpRefuser smtp(peers().dir + "/tls/server.crt", peers().dir + "/tls/server.key");
  auto a = app.call("add_imap_account", app::Json{{"input", input(u, smtp.port())}});
  ASSERT_FALSE(a.ok);
  EXPECT_EQ(a.error.rfind("SMTP: ", 0), 0u) << a.error;
  // At least one attempt shows that the check got as far as the login and did not fail on
  // connecting.
  EXPECT_GE(smtp.auth_attempts(), 1);
  EXPECT_EQ(accounts(), 1u);
  EXPECT_FALSE(secrets::get("imap_password:a1"));
}

TEST_F(AddAccountPeers, AnSmtpServerThatAsksForNoLoginRegistersNothing) {
  // Any password would pass such a server's check, yet sending would later
  // fail (or go out unauthenticated): the check must not say yes.
  auto u = peers().new_user();
  imap_test::SmtpRefuser smtp(peers().dir + "/tls/server.crt", peers().dir + "/tls/server.key", /*offer_auth=*/false);
  auto in = input(u, smtp.port());
  auto a = app.call("add_imap_account", app::Json{{"input", in}});
  ASSERT_FALSE(a.ok);
  EXPECT_EQ(a.error, "SMTP: serveris nesiūlo prisijungimo (AUTH), todėl slaptažodžio patikrinti negalima");
  // Without AUTH on offer the password must not be sent at all.
  EXPECT_EQ(smtp.auth_attempts(), 0);
  EXPECT_EQ(accounts(), 1u);
  EXPECT_FALSE(secrets::get("imap_password:a1"));
}

TEST_F(AddAccountPeers, AFailureAfterRegisteringTakesTheMailboxOutAgain) {
  namespace fs = std::filesystem;
  auto u = peers().new_user();
  // Only names are compared, as a set, because a directory is listed in no fixed order.
  auto files = [&] {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(app.dir())) out.insert(e.path().filename().string());
    out.erase("secrets.json");  // its contents are checked through the secret store
    return out;
  };
  // Read from disk rather than from the running application, so that the saved registry is checked
  // as well as the one in memory.
  const std::string registry = accounts::to_text(accounts::Store::load(app.dir()));
  // Taken before the store is planted, so that the undo has to remove that file too for the sets
  // to match.
  const auto before = files();

  // A store left under the file name the new mailbox gets, refusing every
  // setting: registering, the password and activation all succeed, then
  // recording the address fails.
  const fs::path planted = app.dir() / "dezute-a1.sqlite3";
  // Opening it once creates the settings table, without which the trigger below could not be made.
  ASSERT_TRUE(db::Db::open(planted).ok());
  sqlite3* conn = nullptr;
  ASSERT_EQ(sqlite3_open(planted.c_str(), &conn), SQLITE_OK);
  // A trigger is saved in the database file, so it also acts on the connection the application
  // opens later. RAISE(ABORT) undoes the INSERT and gives the text looked for in the error below.
  ASSERT_EQ(sqlite3_exec(conn, "CREATE TRIGGER refuse BEFORE INSERT ON settings BEGIN SELECT RAISE(ABORT, 'neleidžiama'); END",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(conn);

  auto a = app.call("add_imap_account", app::Json{{"input", input(u, 465)}});
  ASSERT_FALSE(a.ok);
  EXPECT_NE(a.error.find("neleidžiama"), std::string::npos) << a.error;

  EXPECT_EQ(accounts::to_text(accounts::Store::load(app.dir())), registry);
  EXPECT_EQ(accounts(), 1u);
  EXPECT_EQ(app.state().registry().active, "main");
  EXPECT_EQ(app.state().db().get(), app.state().main_db().get());
  EXPECT_EQ(secrets::get("imap_password:a1"), std::nullopt);
  EXPECT_EQ(files(), before) << "the store and its -wal and -shm files are gone";

  // Nothing is left in the way of adding it again under the same id.
  auto again = app.call("add_imap_account", app::Json{{"input", input(u, 465)}});
  // Success shows that the planted file went with its trigger, and that the id a1 was given back.
  ASSERT_TRUE(again.ok) << again.error;
  EXPECT_EQ(app.state().registry().active, "a1");
  EXPECT_EQ(app.state().setting("account_email"), u.email);
}

}  // namespace

TEST(ImapInput, ReadingRules) {
  using imap_acc::imap_input_from_json;
  // Accepted although name and username are absent, a port is 0 and there is an unknown key.
  auto full = imap_input_from_json(app::Json{{"email", "a@b.lt"}, {"imap_host", "h"}, {"imap_port", 993},
                                            {"smtp_host", "s"}, {"smtp_port", 0}, {"password", " p"},
                                            {"extra", true}});
  ASSERT_TRUE(full.ok()) << full.error();
  EXPECT_EQ(full->name, "");
  EXPECT_EQ(full->username, "");
  // A leading space belongs to the password and must survive.
  EXPECT_EQ(full->password, " p");
  EXPECT_EQ(full->smtp_port, 0);
  // In turn: no email, a port one above 65535, a negative port, a port as a string, no password,
  // and a null name, which is not the same as an absent one.
  const char* refused[] = {
      R"({"imap_host":"h","imap_port":993,"smtp_host":"s","smtp_port":465,"password":"p"})",
      R"({"email":"a@b","imap_host":"h","imap_port":65536,"smtp_host":"s","smtp_port":465,"password":"p"})",
      R"({"email":"a@b","imap_host":"h","imap_port":-1,"smtp_host":"s","smtp_port":465,"password":"p"})",
      R"({"email":"a@b","imap_host":"h","imap_port":"993","smtp_host":"s","smtp_port":465,"password":"p"})",
      R"({"email":"a@b","imap_host":"h","imap_port":993,"smtp_host":"s","smtp_port":465})",
      R"({"email":"a@b","name":null,"imap_host":"h","imap_port":993,"smtp_host":"s","smtp_port":465,"password":"p"})",
  };
  for (const char* t : refused) EXPECT_FALSE(imap_input_from_json(app::Json::parse(t)).ok()) << t;
}
