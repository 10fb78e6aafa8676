/*
 * Checks how the account registry is read from accounts.json, repaired, written back and edited.
 * Each test works in its own temporary folder, usually writing a file by hand, loading a Store and
 * comparing ids, values or the exact bytes left on disk. Write failures are provoked with a
 * missing folder or with a directory standing where the temporary file should go. The later tests
 * cover id choice, secret names and the locked update.
 */
#include "accounts/accounts.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "support/temp_dir.h"

namespace {

using accounts::Account;
using accounts::Kind;
using accounts::Store;
using testing_support::TempDir;

// Binary mode keeps bytes such as 0xFF as given. The stream is a temporary, so the file is flushed
// and closed when the statement ends.
void write(const std::filesystem::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

std::string read(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Keeps the registry's order, so comparing with a list checks positions as well as membership.
std::vector<std::string> ids(const Store& s) {
  std::vector<std::string> out;
  for (const auto& a : s.accounts) out.push_back(a.id);
  return out;
}

// The tests below edit this text by searching for exact fragments, so a change in its spacing or
// member order can break those edits.
const char* kImapAccount = R"({"id":"a1","kind":"imap","email":"jonas@pastas.lt","name":"Jonas",
  "db_file":"dezute-a1.sqlite3","imap":{"imap_host":"imap.pastas.lt","imap_port":993,
  "smtp_host":"smtp.pastas.lt","smtp_port":465,"username":"jonas"}})";

// Both parts are pasted in unescaped. account_json may hold several objects joined by commas,
// which makes a longer list.
std::string file_with(const std::string& active, const std::string& account_json) {
  return R"({"active":")" + active + R"(","accounts":[)" + account_json + "]}";
}

// Loading must not create the file; the default main account exists in memory until something
// saves it.
TEST(AccountsLoad, MissingFileGivesOnlyMainAndWritesNothing) {
  TempDir dir;
  Store s = Store::load(dir.path());
  ASSERT_EQ(s.accounts.size(), 1u);
  const Account& m = s.accounts[0];
  EXPECT_EQ(m.id, "main");
  EXPECT_EQ(m.kind, Kind::Gmail);
  EXPECT_EQ(m.db_file, "selvas.sqlite3");
  EXPECT_EQ(m.email, "");
  EXPECT_EQ(m.name, "");
  EXPECT_FALSE(m.imap.has_value());
  EXPECT_EQ(s.active, "main");
  EXPECT_FALSE(std::filesystem::exists(dir / "accounts.json"));
}

// Each of these texts must read exactly like a missing file.
TEST(AccountsLoad, StrictReadingRefusesTheWholeFile) {
  const std::string good = file_with("a1", kImapAccount);
  // The unedited text must parse, otherwise each case below could be refused for a reason other
  // than the one it names.
  ASSERT_TRUE(accounts::parse(good).ok()) << accounts::parse(good).error();
  struct Case {
    const char* what;
    std::string text;
  };
  // Edits the first match in a fresh copy, so cases do not add up. The expectation reports a
  // fragment that no longer occurs, which would otherwise leave a case testing nothing.
  auto replace = [&](const std::string& from, const std::string& to) {
    std::string t = good;
    auto pos = t.find(from);
    EXPECT_NE(pos, std::string::npos) << from;
    t.replace(pos, from.size(), to);
    return t;
  };
  // Most cases stay well-formed JSON and break one rule. In "imap as text" the old object is kept
  // under another name so the braces still balance, and the repeated members are refused instead
  // of one value winning.
  const Case cases[] = {
      {"not JSON", "{\"active\": \"main\", "},
      {"empty text", ""},
      {"an array", "[]"},
      {"kind in capitals", replace(R"("kind":"imap")", R"("kind":"Imap")")},
      {"unknown kind", replace(R"("kind":"imap")", R"("kind":"pop3")")},
      {"port above 65535", replace(R"("imap_port":993)", R"("imap_port":70000)")},
      {"negative port", replace(R"("smtp_port":465)", R"("smtp_port":-1)")},
      {"port as text", replace(R"("imap_port":993)", R"("imap_port":"993")")},
      {"port as a fraction", replace(R"("imap_port":993)", R"("imap_port":993.5)")},
      {"no active", replace(R"("active":"a1",)", "")},
      {"no db_file", replace(R"("db_file":"dezute-a1.sqlite3",)", "")},
      {"no email", replace(R"("email":"jonas@pastas.lt",)", "")},
      {"no id", replace(R"("id":"a1",)", "")},
      {"imap without username", replace(R"(,"username":"jonas")", "")},
      {"imap as text", replace(R"("imap":{)", R"("imap":"x","old":{)")},
      {"name as number", replace(R"("name":"Jonas")", R"("name":7)")},
      {"accounts not a list", R"({"active":"main","accounts":{}})"},
      {"account not an object", R"({"active":"main","accounts":["main"]})"},
      {"member given twice", replace(R"("email":"jonas@pastas.lt",)",
                                     R"("email":"jonas@pastas.lt","email":"kitas@pastas.lt",)")},
      {"duplicate inside imap", replace(R"("username":"jonas")", R"("username":"jonas","username":"x")")},
      {"duplicate at the top", replace(R"("active":"a1",)", R"("active":"a1","active":"main",)")},
      {"invalid UTF-8", replace("Jonas", "Jo\xff\xfens")},
  };
  for (const auto& c : cases) {
    // A new folder for each case keeps one file from affecting the next.
    TempDir dir;
    write(dir / "accounts.json", c.text);
    Store s = Store::load(dir.path());
    // One bad account costs the whole list: a1 disappears too, and nothing is salvaged from the
    // rest of the text.
    EXPECT_EQ(ids(s), std::vector<std::string>{"main"}) << c.what;
    EXPECT_EQ(s.active, "main") << c.what;
  }
}

// Unknown members are skipped at the top level ("extra") and inside an account ("z"), unlike the
// repeated or mistyped ones refused above.
TEST(AccountsLoad, KeepsOrderAndValuesAndIgnoresUnknownMembers) {
  TempDir dir;
  write(dir / "accounts.json",
        R"({"extra":1,"accounts":[)" + std::string(kImapAccount) +
            R"(,{"id":"main","kind":"imap","email":"a@b.lt","db_file":"x.sqlite3","imap":null,"z":[1]}],
            "active":"a1"})");
  Store s = Store::load(dir.path());
  // main was listed second and stays there; it is put in front only when it is missing.
  EXPECT_EQ(ids(s), (std::vector<std::string>{"a1", "main"}));
  EXPECT_EQ(s.active, "a1");
  const Account& a1 = s.accounts[0];
  EXPECT_EQ(a1.name, "Jonas");
  ASSERT_TRUE(a1.imap);
  EXPECT_EQ(*a1.imap, (accounts::ImapConfig{"imap.pastas.lt", 993, "smtp.pastas.lt", 465, "jonas"}));
  // "main" keeps its place and values even with an unusual kind.
  EXPECT_EQ(s.accounts[1].kind, Kind::Imap);
  // A main account present in the file keeps its own database name instead of the default
  // selvas.sqlite3, and a missing name reads as empty.
  EXPECT_EQ(s.accounts[1].db_file, "x.sqlite3");
  EXPECT_EQ(s.accounts[1].name, "");
  EXPECT_FALSE(s.accounts[1].imap);
}

// The active id "a7" names no account, so it falls back to main, which is itself missing and gets
// added at the front.
TEST(AccountsLoad, RepairsMissingMainAndUnknownActive) {
  TempDir dir;
  write(dir / "accounts.json", file_with("a7", kImapAccount));
  Store s = Store::load(dir.path());
  EXPECT_EQ(ids(s), (std::vector<std::string>{"main", "a1"}));
  EXPECT_EQ(s.active, "main");
  EXPECT_EQ(s.accounts[0].db_file, "selvas.sqlite3");

  // Ports at both ends of the range are fine; a Gmail kind without imap too.
  write(dir / "accounts.json",
        file_with("a2", R"({"id":"a2","kind":"gmail","email":"x@gmail.com","db_file":"d.sqlite3"},)"
                        R"({"id":"a3","kind":"imap","email":"","db_file":"e","imap":{"imap_host":"h",)"
                        R"("imap_port":0,"smtp_host":"s","smtp_port":65535,"username":"u"}})"));
  // The text holds two accounts, a2 and a3, so with the added main the list has three and a2
  // remains active.
  s = Store::load(dir.path());
  EXPECT_EQ(ids(s), (std::vector<std::string>{"main", "a2", "a3"}));
  EXPECT_EQ(s.active, "a2");
  EXPECT_EQ(s.accounts[2].imap->smtp_port, 65535);
}

TEST(AccountsSave, WritesFixedLayoutThatReadsBack) {
  TempDir dir;
  Store s = Store::load(dir.path());
  Account a;
  // The store holds just main here, so the new id is "a1", which also appears in the database name
  // expected below.
  a.id = s.new_id();
  a.kind = Kind::Imap;
  a.email = "ona@pastas.lt";
  a.db_file = "dezute-" + a.id + ".sqlite3";
  a.imap = accounts::ImapConfig{"imap.lt", 143, "smtp.lt", 587, "ona"};
  s.accounts.push_back(a);
  ASSERT_TRUE(s.save(dir.path()).ok());
  // Pins the exact bytes: two-space indent, fixed member order, a null imap for Gmail and no
  // newline at the end.
  EXPECT_EQ(read(dir / "accounts.json"), R"({
  "active": "main",
  "accounts": [
    {
      "id": "main",
      "kind": "gmail",
      "email": "",
      "name": "",
      "db_file": "selvas.sqlite3",
      "imap": null
    },
    {
      "id": "a1",
      "kind": "imap",
      "email": "ona@pastas.lt",
      "name": "",
      "db_file": "dezute-a1.sqlite3",
      "imap": {
        "imap_host": "imap.lt",
        "imap_port": 143,
        "smtp_host": "smtp.lt",
        "smtp_port": 587,
        "username": "ona"
      }
    }
  ]
})");
  // The temporary file must be gone after a successful save.
  EXPECT_FALSE(std::filesystem::exists(dir / "accounts.json.tmp"));
  EXPECT_EQ(Store::load(dir.path()), s);
  // A default Store has no accounts at all, since main is added by loading; its empty list is
  // written on one line.
  Store empty;
  EXPECT_NE(accounts::to_text(empty).find("\"accounts\": []"), std::string::npos);
}

TEST(AccountsSave, UnreadableFileIsKeptAsBackupBeforeFirstOverwrite) {
  TempDir dir;
  // One stray control byte after valid JSON is enough to refuse the file, and the backup must
  // carry that byte too.
  const std::string broken = file_with("a1", kImapAccount) + "\x01";
  write(dir / "accounts.json", broken);
  Store s = Store::load(dir.path());
  ASSERT_EQ(ids(s), std::vector<std::string>{"main"});
  ASSERT_TRUE(s.save(dir.path()).ok());
  EXPECT_EQ(read(dir / "accounts.json.bad"), broken);
  EXPECT_EQ(ids(Store::load(dir.path())), std::vector<std::string>{"main"});

  // The next save finds a good file and makes no second backup; a later
  // bad file never replaces the earlier backup.
  ASSERT_TRUE(s.save(dir.path()).ok());
  EXPECT_FALSE(std::filesystem::exists(dir / "accounts.json.bad.2"));
  write(dir / "accounts.json", "garbage");
  ASSERT_TRUE(s.save(dir.path()).ok());
  EXPECT_EQ(read(dir / "accounts.json.bad"), broken);
  // The first backup took the name .bad, so the second bad file goes to .bad.2 and both texts
  // survive.
  EXPECT_EQ(read(dir / "accounts.json.bad.2"), "garbage");
}

TEST(AccountsSave, FailureGivesSystemTextAndKeepsOldFile) {
  TempDir dir;
  Store s = Store::load(dir.path());
  ASSERT_TRUE(s.save(dir.path()).ok());
  const std::string before = read(dir / "accounts.json");
  // A folder in the temporary file's place makes the write fail, also as root.
  std::filesystem::create_directory(dir / "accounts.json.tmp");
  // The registry must differ from the file, because a save of identical bytes is skipped and would
  // succeed despite the blocking folder.
  s.active = "x";
  auto st = s.save(dir.path());
  ASSERT_FALSE(st.ok());
  // This is the system's text for EISDIR, raised by opening the folder for writing.
  EXPECT_EQ(st.error(), "Is a directory");
  EXPECT_EQ(read(dir / "accounts.json"), before);
}

// The start saves the registry it has just read; the same bytes are not
// written again. A folder in the temporary file's place would fail any write.
TEST(AccountsSave, SameRegistryIsNotWrittenAgain) {
  TempDir dir;
  Store s = Store::load(dir.path());
  ASSERT_TRUE(s.save(dir.path()).ok());
  const std::string before = read(dir / "accounts.json");
  std::filesystem::create_directory(dir / "accounts.json.tmp");
  // Success here proves no write was tried, since the folder would have made it fail.
  EXPECT_TRUE(s.save(dir.path()).ok());
  EXPECT_TRUE(Store::load(dir.path()).save(dir.path()).ok());
  EXPECT_EQ(read(dir / "accounts.json"), before);
  // A changed email makes the bytes differ, so this save does try to write and meets the folder.
  s.accounts[0].email = "a@gmail.com";
  EXPECT_FALSE(s.save(dir.path()).ok());
}

// Saving does not create the target folder; the error is the system's text for ENOENT.
TEST(AccountsSave, MissingFolderGivesSystemText) {
  TempDir dir;
  Store s = Store::load(dir.path());
  auto st = s.save(dir / "nera");
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error(), "No such file or directory");
}

TEST(Accounts, NewIdSkipsTakenIds) {
  auto with = [](std::vector<std::string> list) {
    Store s;
    for (auto& id : list) s.accounts.push_back(Account{id, Kind::Gmail, "", "", "", std::nullopt});
    return s.new_id();
  };
  // The expected ids fit a search that starts at the number of accounts and counts up: main and a2
  // make two, a2 is taken, so a3 follows. With four accounts ending at a4, the result is a5.
  EXPECT_EQ(with({}), "a0");
  EXPECT_EQ(with({"main", "a1"}), "a2");
  EXPECT_EQ(with({"main", "a2"}), "a3");
  EXPECT_EQ(with({"main", "a2", "a3", "a4"}), "a5");
  EXPECT_EQ(with({"a1", "main"}), "a2");
}

// A Gmail main uses the bare key, while other Gmail accounts add their id. IMAP keys carry the id
// even for main. The kind decides alone; having imap settings or not changes nothing.
TEST(Accounts, SecretKeyFollowsKind) {
  struct Case {
    const char* id;
    Kind kind;
    bool with_imap;
    const char* key;
  } cases[] = {
      {"main", Kind::Gmail, false, "google_refresh_token"},
      {"a3", Kind::Gmail, false, "google_refresh_token:a3"},
      {"a3", Kind::Gmail, true, "google_refresh_token:a3"},
      {"a4", Kind::Imap, true, "imap_password:a4"},
      {"a4", Kind::Imap, false, "imap_password:a4"},
      {"main", Kind::Imap, false, "imap_password:main"},
  };
  for (const auto& c : cases) {
    Account a{c.id, c.kind, "", "", "", std::nullopt};
    if (c.with_imap) a.imap = accounts::ImapConfig{};
    EXPECT_EQ(a.secret_key(), c.key) << c.id;
  }
}

TEST(Accounts, UpdateAccountEditsAndAlwaysSaves) {
  TempDir dir;
  // The mutex is passed in unlocked; the test must not hold it around the calls.
  std::shared_mutex lock;
  Store s = Store::load(dir.path());
  ASSERT_TRUE(accounts::update_account(lock, s, dir.path(), "main", accounts::SetEmail{"a@gmail.com"}).ok());
  EXPECT_EQ(Store::load(dir.path()).accounts[0].email, "a@gmail.com");

  // With the file removed, an update for the unknown id a9 shows that saving happens even when no
  // account is edited: the file returns with main's email intact.
  std::filesystem::remove(dir / "accounts.json");
  ASSERT_TRUE(accounts::update_account(lock, s, dir.path(), "a9", accounts::ClearEmail{}).ok());
  ASSERT_TRUE(std::filesystem::exists(dir / "accounts.json"));
  EXPECT_EQ(Store::load(dir.path()).accounts[0].email, "a@gmail.com");

  // A failed save reports the system's text and keeps the edit in memory.
  auto st = accounts::update_account(lock, s, dir / "nera", "main", accounts::ClearEmail{});
  EXPECT_FALSE(st.ok());
  EXPECT_EQ(s.accounts[0].email, "");
}

}  // namespace
