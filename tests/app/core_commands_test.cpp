#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "accounts/accounts.h"
#include "app/app_state.h"
#include "app/storage.h"
#include "secrets/secrets.h"
#include "secrets/testing.h"
#include "support/app_fixture.h"

namespace {

namespace fs = std::filesystem;
using app::Json;
using testing_support::AppFixture;

Json settings_input() {
  return Json{{"google_client_id", " cid.apps "},
              {"google_client_secret", nullptr},
              {"anthropic_key", nullptr},
              {"openai_key", nullptr},
              {"gemini_key", nullptr},
              {"custom_key", nullptr},
              {"custom_base_url", ""},
              {"ai_provider", "openai"},
              {"model", ""},
              {"user_name", "  Ona Onaitė  "},
              {"signature", "  -- Ona \n"},
              {"summary_lang", " anglų "},
              {"templates", Json::array({Json{{"name", "Ačiū"}, {"body", "Ačiū!"}}})},
              {"signatures", Json::array()},
              {"style_guide", "  Trumpai. "},
              {"auto_categorize", false},
              {"sig_default", ""}};
}

void write_file(const fs::path& p, std::size_t bytes) { std::ofstream(p, std::ios::binary) << std::string(bytes, 'x'); }

db::Message message(const std::string& id) {
  db::Message m;
  m.id = id;
  m.thread_id = "t" + id;
  m.subject = "Tema " + id;
  m.internal_date = 1700000000000;
  m.labels = "INBOX";
  return m;
}

TEST(Settings, FreshDefaults) {
  AppFixture f;
  auto a = f.call("get_settings");
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_EQ(a.value.dump(), Json::parse(R"({
    "google_client_id": "", "has_google_secret": false, "has_anthropic_key": false, "has_openai_key": false,
    "has_gemini_key": false, "has_custom_key": false, "custom_base_url": "", "ai_provider": "api",
    "model": "claude-haiku-5-5", "user_name": "", "signature": "", "summary_lang": "lietuvių",
    "account_email": "", "templates": [], "signatures": [], "style_guide": "", "auto_categorize": true,
    "signature_html": "", "sig_default": ""})").dump());
  EXPECT_EQ(f.call("get_prefs").value, Json::object());
}

TEST(Settings, SaveThenGetShowsSecretsOnlyAsFlags) {
  AppFixture f;
  Json in = settings_input();
  in["anthropic_key"] = "  sk-ant-SECRET  ";
  in["google_client_secret"] = "GOCSPX-SECRET";
  in["gemini_key"] = "   ";  // blank: keeps what is stored
  ASSERT_TRUE(secrets::set("gemini_api_key", "old-gemini-SECRET").ok());
  auto saved = f.call("save_settings", Json{{"input", in}});
  ASSERT_TRUE(saved.ok) << saved.error;
  EXPECT_TRUE(saved.value.is_null());

  auto got = f.call("get_settings").value;
  EXPECT_EQ(got.dump().find("SECRET"), std::string::npos) << "a secret reached the interface: " << got.dump();
  EXPECT_EQ(got["has_google_secret"], true);
  EXPECT_EQ(got["has_anthropic_key"], true);
  EXPECT_EQ(got["has_openai_key"], false);
  EXPECT_EQ(got["has_gemini_key"], true);
  EXPECT_EQ(got["has_custom_key"], false);
  EXPECT_EQ(secrets::get("anthropic_api_key").value_or(""), "sk-ant-SECRET");
  EXPECT_EQ(secrets::get("gemini_api_key").value_or(""), "old-gemini-SECRET");

  EXPECT_EQ(got["google_client_id"], "cid.apps");
  EXPECT_EQ(got["ai_provider"], "openai");
  EXPECT_EQ(got["model"], "gpt-5-mini");
  EXPECT_EQ(got["user_name"], "Ona Onaitė");
  EXPECT_EQ(got["signature"], "  -- Ona \n");
  EXPECT_EQ(got["summary_lang"], "anglų");
  EXPECT_EQ(got["style_guide"], "  Trumpai. ");
  EXPECT_EQ(got["auto_categorize"], false);
  EXPECT_EQ(got["templates"].dump(), R"([{"name":"Ačiū","body":"Ačiū!"}])");
  EXPECT_EQ(f.state().main_db()->get_setting("templates").value_or(""), R"([{"name":"Ačiū","body":"Ačiū!"}])");

  // Null and missing secrets and lists keep what is stored.
  Json again = settings_input();
  again.erase("templates");
  again.erase("anthropic_key");
  ASSERT_TRUE(f.call("save_settings", Json{{"input", again}}).ok);
  EXPECT_EQ(secrets::get("anthropic_api_key").value_or(""), "sk-ant-SECRET");
  EXPECT_EQ(f.call("get_settings").value["templates"].size(), 1u);
}

TEST(Settings, AutoCategorizeIsFalseOnlyForZero) {
  AppFixture f;
  for (auto [text, want] : {std::pair{"0", false}, {"1", true}, {"", true}, {"false", true}, {" 0", true}}) {
    ASSERT_TRUE(f.state().set("auto_categorize", text).ok());
    EXPECT_EQ(f.call("get_settings").value["auto_categorize"], want) << '"' << text << '"';
  }
  ASSERT_TRUE(f.state().set("templates", R"([{"name":"A"}])").ok());
  EXPECT_EQ(f.call("get_settings").value["templates"], Json::array());
}

TEST(Settings, SignatureFieldsGoToTheActiveMailbox) {
  AppFixture f;
  auto& s = f.state();
  auto a = f.add_gmail("ona@example.lt");
  ASSERT_TRUE(activate(s, a.id).ok());

  Json in = settings_input();
  in.erase("sig_default");
  in["signature_html"] = "  <p>Ona</p>  ";
  ASSERT_TRUE(f.call("save_settings", Json{{"input", in}}).ok);
  EXPECT_EQ(s.setting("signature_html"), "<p>Ona</p>");
  EXPECT_EQ(s.main_db()->get_setting("signature_html"), std::nullopt);

  in["sig_default"] = "EXAMPLE";  // both present: the own HTML signature is emptied
  ASSERT_TRUE(f.call("save_settings", Json{{"input", in}}).ok);
  EXPECT_EQ(s.setting("signature_html"), "");
  EXPECT_EQ(s.setting("sig_default"), "EXAMPLE");

  // Switching changes the mailbox's fields only.
  ASSERT_TRUE(s.set("account_email", "ona@example.lt").ok());
  ASSERT_TRUE(s.set("signature_html", "<p>Ona</p>").ok());
  ASSERT_TRUE(s.set("sig_default", "").ok());
  auto in_a = f.call("get_settings").value;
  EXPECT_EQ(in_a["account_email"], "ona@example.lt");
  EXPECT_EQ(in_a["sig_default"], "EXAMPLE");
  EXPECT_EQ(in_a["signature_html"], "<p>Ona</p>");
  ASSERT_TRUE(f.call("switch_account", Json{{"id", "main"}}).ok);
  auto in_main = f.call("get_settings").value;
  EXPECT_EQ(in_main["account_email"], "");
  EXPECT_EQ(in_main["sig_default"], "");
  EXPECT_EQ(in_main["signature_html"], "");
  EXPECT_EQ(in_main["signatures"], Json::array());
  in_a.erase("account_email"), in_a.erase("sig_default"), in_a.erase("signature_html"), in_a.erase("signatures");
  in_main.erase("account_email"), in_main.erase("sig_default"), in_main.erase("signature_html"),
      in_main.erase("signatures");
  EXPECT_EQ(in_a, in_main);
}

TEST(Settings, IllFormedInputIsRefusedBeforeAnyWrite) {
  AppFixture f;
  struct Case {
    const char* drop;  // member left out
    const char* key;   // or given a wrong value
    Json value;
    const char* error;
  } cases[] = {
      {"summary_lang", nullptr, nullptr,
       "invalid args `input` for command `save_settings`: missing field `summary_lang`"},
      {nullptr, "auto_categorize", "yes",
       "invalid args `input` for command `save_settings`: invalid type: string \"yes\", expected a boolean"},
      {nullptr, "templates", Json::array({Json{{"name", "A"}}}),
       "invalid args `input` for command `save_settings`: missing field `body`"},
      {nullptr, "openai_key", 5,
       "invalid args `input` for command `save_settings`: invalid type: integer `5`, expected a string"},
  };
  for (const auto& c : cases) {
    Json in = settings_input();
    if (c.drop) in.erase(c.drop);
    if (c.key) in[c.key] = c.value;
    auto a = f.call("save_settings", Json{{"input", in}});
    EXPECT_EQ(a.error, c.error);
  }
  EXPECT_EQ(f.call("save_settings", Json::object()).error,
            "invalid args `input` for command `save_settings`: command save_settings missing required key input");
  EXPECT_EQ(f.state().main_db()->get_setting("google_client_id"), std::nullopt) << "nothing may be written";
}

TEST(Settings, PrefsAreStoredAsGiven) {
  AppFixture f;
  Json prefs = Json::parse(R"({"theme":"dark","syncInterval":0,"notifications":false,"quickReplies":[]})");
  ASSERT_TRUE(f.call("save_prefs", Json{{"prefs", prefs}}).ok);
  EXPECT_EQ(f.state().main_db()->get_setting("prefs").value_or(""), prefs.dump());
  EXPECT_EQ(f.call("get_prefs").value.dump(), prefs.dump());
  ASSERT_TRUE(f.call("save_prefs", Json{{"prefs", 42}}).ok);
  EXPECT_EQ(f.call("get_prefs").value, 42);
  ASSERT_TRUE(f.state().set("prefs", "{not json").ok());
  EXPECT_EQ(f.call("get_prefs").value, Json::object());
}

TEST(Mailboxes, ListLeavesOutMainUntilItIsSignedIn) {
  AppFixture f;
  auto ids = [](const Json& v) {
    std::vector<std::string> out;
    for (const auto& a : v["accounts"]) out.push_back(a["id"].get<std::string>() + "=" + a["email"].get<std::string>());
    return out;
  };
  auto only_main = f.call("list_accounts").value;
  EXPECT_EQ(only_main.dump(), R"({"active":"main","accounts":[{"id":"main","kind":"gmail","email":"","name":""}]})");

  f.add_imap("b@example.lt", "Darbas");
  auto two = f.call("list_accounts").value;
  EXPECT_EQ(two["active"], "main");
  EXPECT_EQ(ids(two), std::vector<std::string>{"a1=b@example.lt"});
  EXPECT_EQ(two["accounts"][0].dump(), R"({"id":"a1","kind":"imap","email":"b@example.lt","name":"Darbas"})");

  ASSERT_TRUE(f.state().main_db()->set_setting("account_email", "ona@gmail.com").ok());
  EXPECT_EQ(ids(f.call("list_accounts").value), (std::vector<std::string>{"main=ona@gmail.com", "a1=b@example.lt"}));
}

TEST(Mailboxes, SwitchAccount) {
  AppFixture f;
  auto a = f.add_gmail("a@example.lt");
  auto missing = f.call("switch_account");
  EXPECT_EQ(missing.error,
            "invalid args `id` for command `switch_account`: command switch_account missing required key id");
  EXPECT_EQ(f.call("switch_account", Json{{"id", "a7"}}).error, "Tokios dėžutės nėra");
  EXPECT_EQ(f.state().account().id, "main");
  auto switched = f.call("switch_account", Json{{"id", a.id}});
  ASSERT_TRUE(switched.ok) << switched.error;
  EXPECT_TRUE(switched.value.is_null());
  EXPECT_EQ(f.state().account().id, a.id);
  EXPECT_EQ(accounts::Store::load(f.dir()).active, a.id);
}

TEST(Mailboxes, RemoveAccountDeletesStoreFilesAndCredential) {
  AppFixture f;
  auto& s = f.state();
  auto gmail = f.add_gmail("g@example.lt");
  auto imap = f.add_imap("i@example.lt");
  ASSERT_TRUE(secrets::set("google_refresh_token:" + gmail.id, "rt").ok());
  ASSERT_TRUE(secrets::set("imap_password:" + imap.id, "pw").ok());
  ASSERT_TRUE(secrets::set("google_refresh_token", "main-rt").ok());
  s.auth().store("google_refresh_token:" + gmail.id, auth::TokenResp{"at", 3600, std::nullopt});

  ASSERT_TRUE(f.call("switch_account", Json{{"id", imap.id}}).ok);
  ASSERT_TRUE(s.db()->upsert(message("m1")).ok());

  auto removed = f.call("remove_account", Json{{"id", imap.id}});
  ASSERT_TRUE(removed.ok) << removed.error;
  EXPECT_TRUE(removed.value.is_null());
  EXPECT_EQ(s.account().id, "main");
  EXPECT_EQ(s.db().get(), s.main_db().get());
  for (const char* suffix : {"", "-wal", "-shm"})
    EXPECT_FALSE(fs::exists(f.dir() / (imap.db_file + suffix))) << suffix;
  EXPECT_EQ(secrets::get("imap_password:" + imap.id), std::nullopt);
  auto reg = accounts::Store::load(f.dir());
  EXPECT_EQ(reg.active, "main");
  EXPECT_EQ(reg.get(imap.id), nullptr);

  // A Gmail mailbox whose store files were deleted by hand.
  ASSERT_TRUE(s.open_db(gmail).ok());
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(f.dir() / (gmail.db_file + suffix));
  ASSERT_TRUE(f.call("remove_account", Json{{"id", gmail.id}}).ok);
  EXPECT_EQ(secrets::get("google_refresh_token:" + gmail.id), std::nullopt);
  EXPECT_EQ(secrets::get("google_refresh_token").value_or(""), "main-rt") << "main's credential stays";
  EXPECT_EQ(s.registry().accounts.size(), 1u);

  // The cached access token is gone: with no refresh token either, the mailbox is signed out.
  s.write_accounts([&](accounts::Store& st) {
    st.accounts.push_back(gmail);
    st.active = gmail.id;
    return 0;
  });
  EXPECT_FALSE(s.token().ok());
}

TEST(Mailboxes, RemoveAccountRefusals) {
  AppFixture f;
  f.add_gmail("g@example.lt");
  std::string before = accounts::to_text(accounts::Store::load(f.dir()));
  EXPECT_EQ(f.call("remove_account", Json{{"id", "main"}}).error,
            "Pagrindinę dėžutę galima tik atjungti (Nustatymai → Paskyra)");
  EXPECT_EQ(f.call("remove_account", Json{{"id", "a5"}}).error, "Tokios dėžutės nėra");
  EXPECT_EQ(f.call("remove_account", Json{{"id", "A1"}}).error, "Tokios dėžutės nėra");
  EXPECT_EQ(accounts::to_text(accounts::Store::load(f.dir())), before);
  EXPECT_TRUE(fs::exists(f.dir() / "selvas.sqlite3"));
}

// The keyring that stayed locked: the secrets are in the file for this run,
// and the settings say why.
TEST(Storage, ReportSaysWhyTheKeyringWasPassedOver) {
  AppFixture f;
  f.vault.access = secrets::VaultAccess::Refused;
  f.vault.note_text = "Sistemos raktų saugykla liko užrakinta";
  secrets::testing::reset(&f.vault, std::nullopt);
  auto a = f.call("storage_info");
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_EQ(a.value["secrets"], "file");
  EXPECT_EQ(a.value["secrets_note"], "Sistemos raktų saugykla liko užrakinta");

  f.vault.access = secrets::VaultAccess::Usable;
  f.vault.note_text.clear();
  secrets::testing::reset(&f.vault, std::nullopt);
  a = f.call("storage_info");
  EXPECT_EQ(a.value["secrets"], "keychain");
  EXPECT_EQ(a.value["secrets_note"], "");
}

TEST(Storage, ReportOnAPopulatedFolder) {
  AppFixture f;
  auto& s = f.state();
  auto gmail = f.add_gmail("");
  auto imap = f.add_imap("i@example.lt", "Darbas");
  {
    auto store = s.open_db(gmail);
    ASSERT_TRUE(store.ok());
    ASSERT_TRUE((*store)->set_setting("account_email", "g@example.lt").ok());
    for (const char* id : {"m1", "m2", "m3"}) ASSERT_TRUE((*store)->upsert(message(id)).ok());
  }
  ASSERT_TRUE(s.main_db()->upsert(message("x1")).ok());
  // A symbolic link to a large folder counts nothing.
  testing_support::TempDir big;
  write_file(big / "big.bin", 1 << 20);
  fs::create_directory_symlink(big.path(), f.dir() / "link");
  write_file(f.dir() / "note.txt", 1234);
  // The IMAP store cannot be opened: it counts 0 messages, its file its size.
  fs::create_directory(f.dir() / imap.db_file);

  auto a = f.call("storage_info");
  ASSERT_TRUE(a.ok) << a.error;
  const Json& v = a.value;
  std::vector<std::string> keys;
  for (auto it = v.begin(); it != v.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"app_bytes", "data_bytes", "accounts", "secrets", "secrets_note"}));
  EXPECT_EQ(v["secrets"], "file");
  EXPECT_EQ(v["secrets_note"], "");
  ASSERT_EQ(v["accounts"].size(), 3u);
  EXPECT_EQ(v["accounts"][0]["email"], "") << "main, not signed in, is listed here";
  EXPECT_EQ(v["accounts"][0]["messages"], 1);
  EXPECT_EQ(v["accounts"][1]["email"], "g@example.lt");
  EXPECT_EQ(v["accounts"][1]["messages"], 3);
  EXPECT_EQ(v["accounts"][2].dump(), R"({"email":"i@example.lt","name":"Darbas","bytes":0,"messages":0})");

  auto files_of = [&](const std::string& name) {
    std::uint64_t n = 0;
    for (const char* suffix : {"", "-wal", "-shm"}) {
      std::error_code ec;
      auto size = fs::file_size(f.dir() / (name + suffix), ec);
      if (!ec) n += size;
    }
    return n;
  };
  EXPECT_EQ(v["accounts"][0]["bytes"].get<std::uint64_t>(), files_of("selvas.sqlite3"));
  EXPECT_EQ(v["accounts"][1]["bytes"].get<std::uint64_t>(), files_of(gmail.db_file));
  EXPECT_GT(v["accounts"][1]["bytes"].get<std::uint64_t>(), 0u);
  EXPECT_EQ(v["data_bytes"].get<std::uint64_t>(), app::dir_size(f.dir()));
  EXPECT_LT(v["data_bytes"].get<std::uint64_t>(), std::uint64_t{1} << 20);
  EXPECT_GT(v["app_bytes"].get<std::uint64_t>(), 0u);
}

TEST(Storage, SizesAndTheApplicationBundle) {
  testing_support::TempDir d;
  write_file(d / "a", 100);
  fs::create_directories(d / "x" / "y");
  write_file(d / "x" / "y" / "b", 23);
  fs::create_symlink(d / "a", d / "x" / "to_a");
  EXPECT_EQ(app::dir_size(d.path()), 123u);
  EXPECT_EQ(app::dir_size(d / "a"), 100u);
  EXPECT_EQ(app::dir_size(d / "x" / "to_a"), 0u);
  EXPECT_EQ(app::dir_size(d / "missing"), 0u);

  EXPECT_EQ(app::app_path("/opt/Tarnbell.app/Contents/MacOS/Tarnbell"), fs::path("/opt/Tarnbell.app"));
  EXPECT_EQ(app::app_path("/opt/Tarnbell.APP/Contents/MacOS/Tarnbell"),
            fs::path("/opt/Tarnbell.APP/Contents/MacOS/Tarnbell"));
  EXPECT_EQ(app::app_path("/usr/bin/tarnbell"), fs::path("/usr/bin/tarnbell"));
}

TEST(System, Autostart) {
  AppFixture f;
  EXPECT_EQ(f.call("get_autostart").value, false);
  ASSERT_TRUE(f.call("set_autostart", Json{{"enabled", true}}).ok);
  EXPECT_EQ(f.call("get_autostart").value, true);

  auto bad = f.call("set_autostart", Json{{"enabled", "false"}});
  EXPECT_EQ(bad.error,
            "invalid args `enabled` for command `set_autostart`: invalid type: string \"false\", expected a boolean");
  EXPECT_EQ(f.autostart->sets, 1) << "the login item is not touched";

  f.autostart->fail = "Permission denied";
  EXPECT_EQ(f.call("get_autostart").value, false);
  EXPECT_EQ(f.call("set_autostart", Json{{"enabled", false}}).error, "Nepavyko pakeisti: Permission denied");
}

TEST(System, OpenLinkOpensOnlyWebAndMailLinksUnchanged) {
  AppFixture f;
  struct Case {
    const char* url;
    bool opens;
  } cases[] = {
      {"https://example.lt/a?b=C", true}, {"HTTP://Example.lt", true}, {"mailto:ona@example.lt", true},
      {"MailTo:x", true},                 {"http://", true},           {"ftp://example.lt", false},
      {"file:///etc/passwd", false},      {"mailto", false},           {"http:/", false},
      {"javascript:alert(1)", false},     {" https://example.lt", false}, {"", false},
  };
  for (const auto& c : cases) {
    f.links->opened.clear();
    auto a = f.call("open_link", Json{{"url", c.url}});
    if (c.opens) {
      EXPECT_TRUE(a.ok) << c.url << ": " << a.error;
      EXPECT_EQ(f.links->opened, std::vector<std::string>{c.url});
    } else {
      EXPECT_EQ(a.error, "Nepalaikoma nuoroda") << c.url;
      EXPECT_TRUE(f.links->opened.empty()) << c.url;
    }
  }
  f.links->fail = "no default application";
  EXPECT_EQ(f.call("open_link", Json{{"url", "https://example.lt"}}).error, "no default application");
}

TEST(System, ClearCacheKeepsScheduledItemsAndOtherMailboxes) {
  AppFixture f;
  auto& s = f.state();
  auto a = f.add_imap("i@example.lt");
  ASSERT_TRUE(s.main_db()->upsert(message("main-1")).ok());
  ASSERT_TRUE(activate(s, a.id).ok());
  auto store = s.db();
  for (const char* id : {"i:inbox:1:1", "i:inbox:1:2"}) ASSERT_TRUE(store->upsert(message(id)).ok());
  ASSERT_TRUE(store->add_scheduled("send", 1800000000000, R"({"to":"x@example.lt"})", "Rytoj").ok());
  ASSERT_TRUE(store->add_scheduled("snooze", 1800000000000, "ti:inbox:1:1", "Vakare").ok());
  ASSERT_TRUE(s.set("history_id", "555").ok());
  ASSERT_TRUE(s.set("imap_state", R"({"folders":[]})").ok());

  auto a1 = f.call("clear_cache");
  ASSERT_TRUE(a1.ok) << a1.error;
  EXPECT_TRUE(a1.value.is_null());
  EXPECT_EQ(store->message_count(), 0);
  auto scheduled = store->list_scheduled();
  ASSERT_TRUE(scheduled.ok());
  EXPECT_EQ(scheduled->size(), 2u) << "scheduled sends and snoozes are the user's mail, not cache";
  EXPECT_EQ(s.setting("history_id"), "");
  EXPECT_EQ(s.setting("imap_state"), R"({"folders":[]})");
  EXPECT_EQ(s.main_db()->message_count(), 1);
}

TEST(System, DataDir) {
  AppFixture f;
  EXPECT_EQ(f.call("data_dir").value, f.dir().string());
  f.data_dirs->dir = f.dir() / "not-yet-made";
  EXPECT_EQ(f.call("data_dir").value, (f.dir() / "not-yet-made").string());
  EXPECT_FALSE(fs::exists(f.dir() / "not-yet-made"));
  f.data_dirs->dir.reset();
  auto a = f.call("data_dir");
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.value, "");
}

}  // namespace
