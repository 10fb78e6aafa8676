/*
 * Exercises the application state: which store a setting belongs to, how mailboxes are opened,
 * activated and recovered, and how connection, token, AI and signature data are put together from
 * settings and secrets. A test typically takes a fresh AppFixture, adds mailboxes, activates one
 * and reads the result back through the state. Activation decides which store the mailbox keys are
 * read from and written to, so the order of activate() and set() matters. Where it counts what was
 * saved, the files are read again separately from the state.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "accounts/accounts.h"
#include "app/app_state.h"
#include "fakes/recording_notifier.h"
#include "gmail/client.h"
#include "secrets/secrets.h"
#include "secrets/testing.h"
#include "support/app_fixture.h"

namespace {

namespace fs = std::filesystem;
using testing_support::AppFixture;

std::string stored(const fs::path& file, const std::string& key) {
  auto store = db::Db::open(file);
  EXPECT_TRUE(store.ok());
  return store.ok() ? (*store)->get_setting(key).value_or("<none>") : "";
}

TEST(AppState, MailboxKeysFollowTheActiveMailbox) {
  AppFixture f;
  auto& s = f.state();
  auto a = f.add_gmail("a@example.lt");
  auto b = f.add_imap("b@example.lt");

  ASSERT_TRUE(activate(s, a.id).ok());
  ASSERT_TRUE(s.set("history_id", "100").ok());
  ASSERT_TRUE(s.set("account_email", "a@example.lt").ok());
  ASSERT_TRUE(s.set("user_name", "Ona").ok());

  ASSERT_TRUE(activate(s, b.id).ok());
  // The value 100 belongs to the other mailbox; this one starts without a position of its own.
  EXPECT_EQ(s.setting("history_id"), "");
  ASSERT_TRUE(s.set("history_id", "200").ok());
  EXPECT_EQ(s.setting("history_id"), "200");
  EXPECT_EQ(s.setting("account_email"), "");
  EXPECT_EQ(s.setting("user_name"), "Ona") << "global keys do not move with the mailbox";

  ASSERT_TRUE(activate(s, a.id).ok());
  // Coming back finds the old values: writing 200 while the other mailbox was active did not touch
  // them.
  EXPECT_EQ(s.setting("history_id"), "100");
  EXPECT_EQ(s.setting("account_email"), "a@example.lt");
  EXPECT_EQ(s.setting("never_written"), "");

  // On disk: each mailbox's keys in its own file, global keys in the main store only.
  EXPECT_EQ(stored(f.dir() / a.db_file, "history_id"), "100");
  EXPECT_EQ(stored(f.dir() / b.db_file, "history_id"), "200");
  EXPECT_EQ(stored(f.dir() / "selvas.sqlite3", "history_id"), "<none>");
  EXPECT_EQ(stored(f.dir() / "selvas.sqlite3", "user_name"), "Ona");
  EXPECT_EQ(stored(f.dir() / a.db_file, "user_name"), "<none>");

  // Only the six exact keys are routed.
  for (const char* k : {"history_id", "imap_state", "sig_default", "labels_cache", "account_email", "signature_html"})
    EXPECT_TRUE(app::is_mailbox_key(k)) << k;
  // The comparison is exact, so a capital letter or a trailing space is enough to make a key
  // global.
  for (const char* k : {"History_id", "history_id ", "invites_backfill", "user_name", "prefs", ""})
    EXPECT_FALSE(app::is_mailbox_key(k)) << k;
}

TEST(AppState, StoresAreOpenedOnceAndMainIsTheMainStore) {
  AppFixture f;
  auto& s = f.state();
  auto a = f.add_gmail("a@example.lt");
  auto first = s.open_db(a);
  auto second = s.open_db(a);
  ASSERT_TRUE(first.ok() && second.ok());
  // Both calls have to give the same object, not two connections to one file.
  EXPECT_EQ(first->get(), second->get());
  // The registry's "main" entry leads to the store the state already holds, and since nothing has
  // been activated yet, db() is that store too.
  auto main = s.open_db(*s.registry().get("main"));
  ASSERT_TRUE(main.ok());
  EXPECT_EQ(main->get(), s.main_db().get());
  EXPECT_EQ(s.db().get(), s.main_db().get());

  s.forget_db(a.id);
  auto reopened = s.open_db(a);
  ASSERT_TRUE(reopened.ok());
  // The earlier results still hold the old store, so the new one cannot end up at the same address
  // and the comparison means something.
  EXPECT_NE(reopened->get(), first->get());
}

TEST(AppState, ActivateRefusesUnknownMailboxesAndUnopenableStores) {
  AppFixture f;
  auto& s = f.state();
  auto a = f.add_gmail("a@example.lt");
  auto broken = f.add_gmail("b@example.lt");
  fs::create_directory(f.dir() / broken.db_file);  // a folder where the store file should be

  ASSERT_TRUE(activate(s, a.id).ok());
  // Taken after a successful activation, so that the refused ones can be shown to leave the saved
  // registry as it was.
  std::string before = accounts::to_text(accounts::Store::load(f.dir()));

  Status unknown = activate(s, "a9");
  EXPECT_EQ(unknown.ok() ? "" : unknown.error(), "Tokios dėžutės nėra");
  Status unopenable = activate(s, broken.id);
  ASSERT_FALSE(unopenable.ok());
  // Only the prefix is fixed here; what follows it is printed if the check fails.
  EXPECT_EQ(unopenable.error().rfind("DB klaida: ", 0), 0u) << unopenable.error();

  // A refused activation changes nothing: the account, the open store and the saved registry all
  // stay with the previous mailbox.
  EXPECT_EQ(s.account().id, a.id);
  EXPECT_EQ(s.db().get(), s.open_db(a)->get());
  EXPECT_EQ(accounts::to_text(accounts::Store::load(f.dir())), before);
}

TEST(AppState, AccountFallsBackToTheFirstEntry) {
  AppFixture f;
  auto& s = f.state();
  f.add_gmail("a@example.lt");
  s.write_accounts([](accounts::Store& st) {
    // No entry has this id, so account() takes the first one, "main", although a Gmail mailbox is
    // registered as well.
    st.active = "gone";
    return 0;
  });
  EXPECT_EQ(s.account().id, "main");
  EXPECT_FALSE(s.is_imap());
}

TEST(AppState, OpenStateFallsBackToMainWhenTheActiveStoreCannotOpen) {
  testing_support::TempDir dir;
  {
    // This fixture only serves to produce a registry whose active mailbox is not "main". The copy
    // goes to another folder, where a directory takes the place of that mailbox's store, so
    // opening it has to fail.
    AppFixture f;
    auto a = f.add_gmail("a@example.lt");
    ASSERT_TRUE(activate(f.state(), a.id).ok());
    fs::copy_file(f.dir() / "accounts.json", dir / "accounts.json");
    fs::create_directory(dir / a.db_file);
  }
  fakes::FakeVault vault;
  // open_state runs here without the fixture, so the test supplies a vault of its own.
  secrets::testing::reset(&vault, false);
  auto state = app::open_state(dir.path());
  ASSERT_TRUE(state.ok()) << state.error();
  EXPECT_EQ((*state)->account().id, "main");
  EXPECT_EQ((*state)->db().get(), (*state)->main_db().get());
  // The fallback is also written to the registry, so the saved choice no longer names the store
  // that would not open.
  EXPECT_EQ(accounts::Store::load(dir.path()).active, "main");

  // A main store that is not a database fails the setup with the store's message.
  testing_support::TempDir bad;
  // The temporary stream closes at the end of this statement, so the text is in the file before
  // open_state reads it.
  std::ofstream(bad / "selvas.sqlite3") << "this is not a database, just text that is long enough";
  auto failed = app::open_state(bad.path());
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().rfind("DB klaida: ", 0), 0u) << failed.error();
  // Withdraws the pointer to the local vault before the vault goes out of scope.
  secrets::testing::reset(nullptr, std::nullopt);
}

TEST(AppState, ImapConnectionFromTheRegistryAndTheSecretStore) {
  AppFixture f;
  auto& s = f.state();
  auto err_of = [](const auto& r) { return r.ok() ? std::string("<ok>") : r.error(); };
  // The fixture starts on the main mailbox, which is not IMAP; that is reported before any
  // password is looked for.
  EXPECT_EQ(err_of(s.imap()), "Dėžutė ne IMAP");

  auto b = f.add_imap("b@example.lt", "Dėžutė B");
  ASSERT_TRUE(activate(s, b.id).ok());
  EXPECT_TRUE(s.is_imap());
  EXPECT_EQ(err_of(s.imap()), "Nėra IMAP slaptažodžio – pridėk dėžutę iš naujo");

  // The secret's name ends in the mailbox id, so each IMAP mailbox has a password of its own.
  ASSERT_TRUE(secrets::set("imap_password:" + b.id, "slapta").ok());
  auto conn = s.imap();
  ASSERT_TRUE(conn.ok()) << conn.error();
  // With no user name set, the sender name is the one given to the mailbox when it was added.
  EXPECT_EQ(*conn, (accounts::Conn{"imap.example.lt", 993, "smtp.example.lt", 465, "b@example.lt", "slapta",
                                   "Dėžutė B", "b@example.lt"}));

  // Once set, the global user name replaces the mailbox's own name, without its outer spaces and
  // line break.
  ASSERT_TRUE(s.set("user_name", "  Ona Onaitė \n").ok());
  EXPECT_EQ(s.imap()->name, "Ona Onaitė");
  EXPECT_EQ(err_of(s.token()), "Ši dėžutė ne Gmail");
}

TEST(AppState, GmailErrorWith401DropsTheCachedToken) {
  AppFixture f;
  auto& s = f.state();
  auto err_of = [](const auto& r) { return r.ok() ? std::string("<ok>") : r.error(); };
  EXPECT_EQ(err_of(s.token()), "Neprisijungta prie Gmail");

  // Stores an access token with a lifetime of 3600 seconds, so token() can answer from the cache.
  // No refresh token comes with it, so nothing is left to renew from once the cached one is
  // dropped.
  s.auth().store("google_refresh_token", auth::TokenResp{"tok-1", 3600, std::nullopt});
  EXPECT_EQ(s.token().value_or(""), "tok-1");
  // Other failures say nothing about the token, so a 404 leaves it in place; the 401 below is what
  // removes it.
  s.on_gmail_err(gmail::gmail_err(404, nullptr));
  EXPECT_EQ(s.token().value_or(""), "tok-1");
  s.on_gmail_err(gmail::gmail_err(401, {{"error", {{"message", "Invalid Credentials"}}}}));
  EXPECT_EQ(err_of(s.token()), "Neprisijungta prie Gmail");
}

TEST(AppState, AiConfigurationPerProvider) {
  Endpoints ep;
  // The two addresses differ in port and path, so the expected url also shows whose address was
  // taken.
  ep.openai_api = "http://127.0.0.1:1/v1";
  ep.gemini_api = "http://127.0.0.1:2/v1beta/openai";
  AppFixture f(ep);
  auto& s = f.state();
  // Provider names are matched exactly, and unknown ones fall back to Anthropic: "OpenAI" is not
  // "openai". The custom provider can do without a key but not without an address, which is
  // trimmed, so one of spaces alone fails even with a key stored. "claude_code" needs neither.
  struct Case {
    const char* provider;
    const char* secret;  // secret stored for it, or nullptr
    const char* base;    // custom_base_url setting
    const char* error;   // expected failure, or nullptr
    app::Provider want;
    const char* model;
    const char* key;
    const char* url;
  } cases[] = {
      {"", nullptr, "", "Nustatymuose → AI įvesk Anthropic API raktą", app::Provider::Anthropic, "", "", ""},
      {"api", "anthropic_api_key", "", nullptr, app::Provider::Anthropic, "claude-haiku-5-5", "K", ""},
      {"OpenAI", "anthropic_api_key", "", nullptr, app::Provider::Anthropic, "claude-haiku-5-5", "K", ""},
      {"openai", nullptr, "", "Nustatymuose → AI įvesk OpenAI API raktą", app::Provider::OpenAi, "", "", ""},
      {"openai", "openai_api_key", "", nullptr, app::Provider::OpenAi, "gpt-5-mini", "K", "http://127.0.0.1:1/v1"},
      {"gemini", nullptr, "", "Nustatymuose → AI įvesk Gemini API raktą", app::Provider::Gemini, "", "", ""},
      {"gemini", "gemini_api_key", "", nullptr, app::Provider::Gemini, "gemini-2.5-flash", "K",
       "http://127.0.0.1:2/v1beta/openai"},
      {"claude_code", nullptr, "", nullptr, app::Provider::ClaudeCode, "haiku", "", ""},
      {"custom", nullptr, " http://127.0.0.1:3/v1 ", nullptr, app::Provider::Custom, "", "", "http://127.0.0.1:3/v1"},
      {"custom", "custom_ai_key", "  ", "Nustatymuose → AI įvesk modelio adresą", app::Provider::Custom, "", "", ""},
      {"custom", "custom_ai_key", "http://127.0.0.1:3", nullptr, app::Provider::Custom, "", "K", "http://127.0.0.1:3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.provider) + " / " + (c.secret ? c.secret : "no key"));
    // Secrets and settings carry over from row to row, so all four keys are removed and only the
    // row's own is put back.
    for (const char* k : {"anthropic_api_key", "openai_api_key", "gemini_api_key", "custom_ai_key"}) secrets::remove(k);
    if (c.secret) {
      ASSERT_TRUE(secrets::set(c.secret, "K").ok());
    }
    ASSERT_TRUE(s.set("ai_provider", c.provider).ok());
    ASSERT_TRUE(s.set("custom_base_url", c.base).ok());
    // Depends on the setting alone, so it is right even in rows where ai() fails for want of a key
    // or address.
    EXPECT_EQ(s.provider(), c.want);
    auto cfg = s.ai("summary");
    if (c.error) {
      ASSERT_FALSE(cfg.ok());
      EXPECT_EQ(cfg.error(), c.error);
      continue;
    }
    ASSERT_TRUE(cfg.ok()) << cfg.error();
    EXPECT_EQ(cfg->provider, c.want);
    EXPECT_EQ(cfg->model, c.model);
    EXPECT_EQ(cfg->api_key, c.key);
    EXPECT_EQ(cfg->base_url, c.url);
    EXPECT_EQ(cfg->feature, "summary");
    EXPECT_EQ(cfg->summary_lang, "lietuvių");
    EXPECT_EQ(cfg->signature_marker, "");
  }

  // A stored model wins as stored; the other prompt inputs come from the settings.
  ASSERT_TRUE(s.set("ai_provider", "claude_code").ok());
  // Keeps its spaces, unlike the custom address: a stored model name replaces the provider's
  // default exactly as written.
  ASSERT_TRUE(s.set("model", " sonnet ").ok());
  ASSERT_TRUE(s.set("user_name", "Ona").ok());
  ASSERT_TRUE(s.set("summary_lang", "anglų").ok());
  ASSERT_TRUE(s.set("style_guide", "Trumpai.").ok());
  ASSERT_TRUE(s.set("signatures", R"([{"name":"A","body":"Ona"}])").ok());
  // The default has to name an existing entry. That gives the mailbox a signature and so fills the
  // marker, which was empty in all the rows above.
  ASSERT_TRUE(s.set("sig_default", "A").ok());
  auto cfg = s.ai("digest");
  ASSERT_TRUE(cfg.ok());
  EXPECT_EQ(cfg->model, " sonnet ");
  EXPECT_EQ(cfg->user_name, "Ona");
  EXPECT_EQ(cfg->summary_lang, "anglų");
  EXPECT_EQ(cfg->style_guide, "Trumpai.");
  EXPECT_EQ(cfg->signature_marker, "__AUTO_SIGNATURE__");
}

TEST(AppState, SignatureList) {
  AppFixture f;
  auto& s = f.state();
  struct Case {
    const char* name;
    const char* signatures;
    const char* sig_default;
    const char* signature_html;
    const char* account_email;
    std::vector<app::Snippet> list;
    const char* default_name;
  } cases[] = {
      {"plain text becomes HTML", R"([{"name":"A","body":"Ona & Jonas\nUAB"},{"name":"B","body":"<b>x</b>"}])", "B",
       "", "", {{"A", "Ona &amp; Jonas<br>UAB"}, {"B", "<b>x</b>"}}, "B"},
      {"own HTML named after the domain, taken names numbered",
       R"([{"name":"EXAMPLE","body":"a"},{"name":"EXAMPLE 2","body":"b"}])", "", "<p>Ona</p>", "ona@example.lt",
       {{"EXAMPLE", "a"}, {"EXAMPLE 2", "b"}, {"EXAMPLE 3", "<p>Ona</p>"}}, "EXAMPLE 3"},
      {"own HTML equal to an entry takes its name", R"([{"name":"Darbo","body":"<p>Ona</p>"}])", "", "<p>Ona</p>",
       "ona@example.lt", {{"Darbo", "<p>Ona</p>"}}, "Darbo"},
      {"a stored default stays default", R"([{"name":"A","body":"<i>a</i>"}])", "A", "<p>Ona</p>", "ona",
       {{"A", "<i>a</i>"}, {"Parašas", "<p>Ona</p>"}}, "A"},
      {"a default naming no entry is dropped", R"([{"name":"A","body":"<i>a</i>"}])", "Gone", "", "",
       {{"A", "<i>a</i>"}}, ""},
      {"blank own HTML adds nothing", "[]", "", " \n ", "ona@example.lt", {}, ""},
      {"unreadable list", R"([{"name":"A"}])", "", "", "", {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(s.set("signatures", c.signatures).ok());
    ASSERT_TRUE(s.set("sig_default", c.sig_default).ok());
    ASSERT_TRUE(s.set("signature_html", c.signature_html).ok());
    ASSERT_TRUE(s.set("account_email", c.account_email).ok());
    auto sl = s.signature_list();
    EXPECT_EQ(sl.list, c.list);
    EXPECT_EQ(sl.default_name, c.default_name);
    // The expected body is looked up in the row by the default's name; an empty name matches no
    // entry and leaves it empty.
    std::string body;
    for (const auto& e : c.list)
      if (e.name == c.default_name) body = e.body;
    EXPECT_EQ(s.default_signature(), body);
  }
}

TEST(AppState, MyEmailsAreLowerCaseSortedAndUnique) {
  AppFixture f;
  auto& s = f.state();
  auto a = f.add_imap("Ona@Example.lt");
  // A mailbox without an address must not put an empty string into the result.
  f.add_gmail("");
  // Goes to the main store, which is no longer the active one when my_emails runs, so addresses of
  // inactive mailboxes have to be collected too.
  ASSERT_TRUE(s.main_db()->set_setting("account_email", "zeta@example.lt").ok());
  ASSERT_TRUE(activate(s, a.id).ok());
  ASSERT_TRUE(s.set("account_email", "ONA@example.LT").ok());
  EXPECT_EQ(app::my_emails(s), (std::vector<std::string>{"ona@example.lt", "zeta@example.lt"}));
}

// Background work never meets an empty member: what no one filled either
// works (the notifier, the events) or fails with its reason.
TEST(AppState, JobsEnvironmentHasNoEmptyMember) {
  AppFixture f;
  auto& s = f.state();
  auto notifier = std::make_shared<fakes::RecordingNotifier>();
  // Names a single member and leaves the others empty, so what jobs_env() returns for them has to
  // be filled in by the state.
  s.set_jobs_env({.notifier = notifier});
  app::JobsEnv env = s.jobs_env();
  EXPECT_EQ(env.notifier, notifier);
  ASSERT_TRUE(env.emit);
  ASSERT_TRUE(env.load_invite);
  EXPECT_EQ(env.load_invite(s, "m1").error(), app::kNoInviteLoader);

  std::vector<std::string> asked;
  // The state keeps this callback, which refers to the local list, so the list has to be alive
  // whenever the callback runs.
  s.set_jobs_env({.load_invite = [&](AppState&, const std::string& id) -> Status {
    asked.push_back(id);
    return ok();
  }});
  // env is a copy taken before the change, so it has to be fetched again to see the new loader.
  env = s.jobs_env();
  EXPECT_TRUE(env.load_invite(s, "m2").ok());
  EXPECT_EQ(asked, std::vector<std::string>{"m2"});
  EXPECT_TRUE(env.notifier) << "the desktop's notifier when none is set";
}

}  // namespace
