/*
 * Runs the account commands of the whole app, such as signing in, adding a mailbox, importing a
 * signature and signing out, with a fake Google and a scripted browser in place of the real ones.
 * After a command the tests look in four places that must agree: the app's state, the
 * accounts.json registry, the SQLite files and the stored secrets. The files are read separately
 * from the app, so a change held only in memory would be noticed.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <sstream>

#include "app/app_state.h"
#include "app/platform_services.h"
#include "fakes/google_fake.h"
#include "fakes/scripted_browser.h"
#include "secrets/secrets.h"
#include "support/app_fixture.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const std::string kMain = "ona@pastas.lt";
const std::string kSecond = "darbas@imone.lt";

// A missing or broken file makes the parse throw, which the test framework reports as a failure.
json read_json(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return json::parse(s.str());
}

// One value read straight from a store file on disk, through a connection
// of its own; "" when the query finds nothing.
std::string on_disk(const fs::path& file, const std::string& sql) {
  sqlite3* c = nullptr;
  std::string out;
  if (sqlite3_open_v2(file.c_str(), &c, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(c, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
      if (const unsigned char* v = sqlite3_column_text(st, 0)) out = reinterpret_cast<const char*>(v);
    // The text above is copied out first, because SQLite's pointer to it is invalid once the
    // statement is finalized.
    sqlite3_finalize(st);
  }
  sqlite3_close(c);
  return out;
}

// The result is "" both for a missing key and for an empty value, so the checks after signing out
// accept either.
std::string setting_on_disk(const fs::path& file, const std::string& key) {
  return on_disk(file, "SELECT value FROM settings WHERE key = '" + key + "'");
}

class GmailCommands : public ::testing::Test {
 protected:
  GmailCommands() : f(google.endpoints()) {}

  void SetUp() override {
    google.add_user(kMain);
    google.add_user(kSecond);
    // Only the second mailbox gets a signature, so importing it also shows which account the
    // command used.
    google.set_send_as(kSecond, {{kSecond, "Darbas", "<div>Pagarbiai,<br>Ona iš darbo</div>", true}});
    ASSERT_TRUE(f.state().set("google_client_id", "fake-client-id.apps.googleusercontent.com").ok());
    ASSERT_TRUE(secrets::set("google_client_secret", "fake-client-secret").ok());
    // Hands the app the scripted browser, so signing in opens no real one and the tests can check
    // whether any page was opened.
    app::set_platform_services({f.autostart, browser, f.files, f.data_dirs});
  }

  json registry() { return read_json(f.dir() / "accounts.json"); }
  json entry(const std::string& id) {
    // The local copy has to outlive the loop, which walks a reference into it. When no account
    // matches, the function returns JSON null, so is_object() tells whether the entry exists.
    const json reg = registry();
    for (const auto& a : reg["accounts"])
      if (a["id"] == id) return a;
    return nullptr;
  }

  // Must stay declared before the app fixture, whose construction takes this server's endpoints;
  // members are built in order of declaration.
  fakes::FakeGoogle google;
  testing_support::AppFixture f;
  std::shared_ptr<fakes::ScriptedBrowser> browser = std::make_shared<fakes::ScriptedBrowser>();
};

TEST_F(GmailCommands, SignInAddSecondMailboxImportSignatureAndSignOut) {
  auto login = f.call("login");
  ASSERT_TRUE(login.ok) << login.error;
  EXPECT_EQ(login.value, kMain);
  EXPECT_EQ(entry("main")["email"], kMain);
  EXPECT_EQ(f.state().setting("account_email"), kMain);
  EXPECT_EQ(setting_on_disk(f.dir() / "selvas.sqlite3", "account_email"), kMain);
  ASSERT_TRUE(secrets::get("google_refresh_token").has_value());

  // Chooses which user the next sign-in ends up as.
  google.set_signer(kSecond);
  auto added = f.call("add_gmail_account");
  ASSERT_TRUE(added.ok) << added.error;
  EXPECT_EQ(added.value, kSecond);
  json second = entry("a1");
  ASSERT_TRUE(second.is_object()) << registry().dump();
  EXPECT_EQ(second["kind"], "gmail");
  EXPECT_EQ(second["email"], kSecond);
  EXPECT_EQ(second["db_file"], "dezute-a1.sqlite3");
  EXPECT_EQ(registry()["active"], "a1");
  EXPECT_TRUE(fs::exists(f.dir() / "dezute-a1.sqlite3"));
  EXPECT_EQ(f.state().setting("account_email"), kSecond);
  EXPECT_EQ(setting_on_disk(f.dir() / "dezute-a1.sqlite3", "account_email"), kSecond);
  // Adding the second mailbox switches the active store, so this guards against its address being
  // written into the first one's file.
  EXPECT_EQ(setting_on_disk(f.dir() / "selvas.sqlite3", "account_email"), kMain);
  // The refresh token of an added mailbox is kept under a key ending in its id, while "main" uses
  // the bare key.
  ASSERT_TRUE(secrets::get("google_refresh_token:a1").has_value());

  auto sig = f.call("import_gmail_signature");
  ASSERT_TRUE(sig.ok) << sig.error;
  EXPECT_EQ(sig.value, "<div>Pagarbiai,<br>Ona iš darbo</div>");

  // Signing out of an added mailbox removes its entry, store file and token altogether, and "main"
  // becomes active again.
  auto out = f.call("logout");
  ASSERT_TRUE(out.ok) << out.error;
  EXPECT_TRUE(out.value.is_null());
  EXPECT_FALSE(entry("a1").is_object());
  EXPECT_EQ(registry()["active"], "main");
  EXPECT_FALSE(fs::exists(f.dir() / "dezute-a1.sqlite3"));
  EXPECT_FALSE(secrets::get("google_refresh_token:a1").has_value());

  // Signing out of "main" keeps the entry and the store file, without mail,
  // scheduled items, history id or address.
  ASSERT_TRUE(f.state().set("history_id", "777").ok());
  db::Message m;
  m.id = "m1";
  m.thread_id = "t1";
  m.labels = "INBOX";
  ASSERT_TRUE(f.state().db()->upsert(m).ok());
  const fs::path main_file = f.dir() / "selvas.sqlite3";
  // Proves that the row has reached the disk, so the zero after signing out means it was deleted.
  ASSERT_EQ(on_disk(main_file, "SELECT count(*) FROM messages"), "1");
  ASSERT_TRUE(f.state().db()->add_scheduled("snooze", 4102444800000, "t1", "Tema").ok());
  auto out_main = f.call("logout");
  ASSERT_TRUE(out_main.ok) << out_main.error;
  EXPECT_EQ(entry("main")["email"], "");
  EXPECT_EQ(registry()["accounts"].size(), 1u);
  EXPECT_FALSE(secrets::get("google_refresh_token").has_value());
  ASSERT_TRUE(fs::exists(main_file));
  EXPECT_EQ(on_disk(main_file, "SELECT count(*) FROM messages"), "0");
  EXPECT_EQ(on_disk(main_file, "SELECT count(*) FROM scheduled"), "0");
  EXPECT_EQ(setting_on_disk(main_file, "account_email"), "");
  EXPECT_EQ(setting_on_disk(main_file, "history_id"), "");
  auto again = f.call("import_gmail_signature");
  ASSERT_FALSE(again.ok);
  EXPECT_EQ(again.error, "Neprisijungta prie Gmail");
}

TEST_F(GmailCommands, AddingAKnownAddressSignsThatMailboxInAgain) {
  // While "main" has no address, adding a Gmail mailbox signs "main" in.
  google.set_signer(kSecond);
  auto first = f.call("add_gmail_account");
  ASSERT_TRUE(first.ok) << first.error;
  EXPECT_EQ(entry("main")["email"], kSecond);
  EXPECT_EQ(registry()["accounts"].size(), 1u);

  google.set_signer(kMain);
  // "main" now has an address, so this time a second entry is made and becomes active.
  ASSERT_TRUE(f.call("add_gmail_account").ok);
  EXPECT_EQ(registry()["accounts"].size(), 2u);
  EXPECT_EQ(registry()["active"], "a1");

  // The same address in other letter case: no new entry, and it becomes active.
  ASSERT_TRUE(f.call("switch_account", {{"id", "main"}}).ok);
  google.add_user("Ona@Pastas.LT");  // Google reports the address as typed
  google.set_signer("Ona@Pastas.LT");
  auto again = f.call("add_gmail_account");
  ASSERT_TRUE(again.ok) << again.error;
  EXPECT_EQ(registry()["accounts"].size(), 2u);
  EXPECT_EQ(registry()["active"], "a1");
}

TEST_F(GmailCommands, ReplyWithoutRefreshTokenKeepsTheStoredOne) {
  ASSERT_TRUE(f.call("login").ok);
  std::string stored = secrets::get("google_refresh_token").value_or("");
  ASSERT_FALSE(stored.empty());
  // Google may answer a repeated sign-in without a refresh token. Overwriting the stored one with
  // nothing would leave the mailbox unable to renew its access.
  google.set_issue_refresh_tokens(false);
  ASSERT_TRUE(f.call("login").ok);
  EXPECT_EQ(secrets::get("google_refresh_token").value_or(""), stored);
}

TEST_F(GmailCommands, RevokedTokenIsDroppedAndTheSignatureAskedOnceMore) {
  ASSERT_TRUE(f.call("login").ok);
  google.set_send_as(kMain, {{kMain, "", "<b>Ona</b>", true}});
  // The app still holds an access token that the server no longer accepts. The command has to meet
  // the refusal, refresh once and ask again, which gives one more refresh and two signature
  // requests.
  google.revoke_access_tokens(kMain);
  int refreshes = google.refreshes();
  auto sig = f.call("import_gmail_signature");
  ASSERT_TRUE(sig.ok) << sig.error;
  EXPECT_EQ(sig.value, "<b>Ona</b>");
  EXPECT_EQ(google.refreshes(), refreshes + 1);
  EXPECT_EQ(google.requests_to("/settings/sendAs").size(), 2u);

  // A signature of nothing but white space is reported as not set.
  google.set_send_as(kMain, {{kMain, "", " \r\n\t ", true}});
  auto blank = f.call("import_gmail_signature");
  ASSERT_FALSE(blank.ok);
  EXPECT_EQ(blank.error, "Gmail'e parašas nenustatytas");
}

TEST_F(GmailCommands, ImapMailboxAndMissingCredentials) {
  auto imap = f.add_imap("i@pastas.lt");
  ASSERT_TRUE(app::activate(f.state(), imap.id).ok());
  auto login = f.call("login");
  ASSERT_FALSE(login.ok);
  EXPECT_EQ(login.error, "Ši dėžutė ne Gmail");
  // The mailbox kind is checked before the sign-in starts, so the user sees no browser page.
  EXPECT_TRUE(browser->opened().empty());
  auto sig = f.call("import_gmail_signature");
  ASSERT_FALSE(sig.ok);
  EXPECT_EQ(sig.error, "Importuoti galima tik iš Gmail dėžutės – IMAP dėžutei įklijuok parašo HTML");

  // Back to the Gmail mailbox, so that the error below comes from the missing secret and not from
  // the mailbox kind.
  ASSERT_TRUE(app::activate(f.state(), "main").ok());
  secrets::remove("google_client_secret");
  auto no_secret = f.call("add_gmail_account");
  ASSERT_FALSE(no_secret.ok);
  EXPECT_EQ(no_secret.error, "Nustatymuose įvesk Google Client ID ir Client Secret");
  EXPECT_TRUE(browser->opened().empty());
}

}  // namespace
