#include "secrets/secrets.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "fakes/fake_vault.h"
#include "secrets/testing.h"
#include "support/temp_dir.h"

namespace {

using fakes::FakeVault;
using json = nlohmann::json;
using testing_support::TempDir;

constexpr const char* kSvc = "lt.brindle.tarnbell";
constexpr const char* kLegacySvc = "lt.jurvo.selvasai";
constexpr const char* kItem = "secrets-v2";
constexpr const char* kFallback = "__vault_fallback__";

std::string read(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

void write(const std::filesystem::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

mode_t mode_of(const std::filesystem::path& p) {
  struct stat st {};
  EXPECT_EQ(stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

json file_json(const std::filesystem::path& p) { return json::parse(read(p)); }

class SecretsTest : public ::testing::Test {
 protected:
  // Starts the store as a fresh process would, in the given mode.
  void start(bool keychain_mode) {
    secrets::testing::reset(&vault, keychain_mode);
    secrets::set_file(file);
  }
  void TearDown() override { secrets::testing::reset(nullptr, std::nullopt); }

  TempDir dir;
  std::filesystem::path file = dir / "secrets.json";
  FakeVault vault;
};

// ---- file mode ----

TEST_F(SecretsTest, FileModeSetCreatesOwnerOnlyFileAndGetReadsIt) {
  start(false);
  ASSERT_TRUE(secrets::set("anthropic_api_key", "sk-ant-1").ok());
  EXPECT_EQ(mode_of(file), 0600u);
  EXPECT_EQ(file_json(file), json({{"anthropic_api_key", "sk-ant-1"}}));
  EXPECT_EQ(secrets::get("anthropic_api_key"), "sk-ant-1");
  EXPECT_EQ(read(file), "{\n  \"anthropic_api_key\": \"sk-ant-1\"\n}");
  EXPECT_FALSE(std::filesystem::exists(dir / "secrets.json.tmp"));
  EXPECT_EQ(vault.writes(), 0);
}

TEST_F(SecretsTest, FileModeStaleTemporaryFileStillEndsOwnerOnly) {
  start(false);
  write(dir / "secrets.json.tmp", "old");
  chmod((dir / "secrets.json.tmp").c_str(), 0644);
  ASSERT_TRUE(secrets::set("openai_api_key", "sk-1").ok());
  EXPECT_EQ(mode_of(file), 0600u);
}

TEST_F(SecretsTest, FileModeMissingKeyLeavesMarkerAndAsksVaultOnce) {
  start(false);
  EXPECT_EQ(secrets::get("gemini_api_key"), std::nullopt);
  EXPECT_EQ(file_json(file), json({{"__migrated__gemini_api_key", "1"}}));
  EXPECT_EQ(secrets::get("gemini_api_key"), std::nullopt);
  EXPECT_EQ(vault.reads(kSvc, "gemini_api_key"), 1);
}

TEST_F(SecretsTest, FileModeMovesLegacySingleItemIntoFile) {
  vault.put(kSvc, "google_client_secret", "GOCSPX-x");
  start(false);
  EXPECT_EQ(secrets::get("google_client_secret"), "GOCSPX-x");
  EXPECT_FALSE(vault.data(kSvc, "google_client_secret"));
  EXPECT_EQ(file_json(file), json({{"google_client_secret", "GOCSPX-x"}}));
  EXPECT_EQ(secrets::get("google_client_secret"), "GOCSPX-x");
  EXPECT_EQ(vault.reads(kSvc, "google_client_secret"), 1);
}

TEST_F(SecretsTest, FileModeFailingVaultCountsAsNotFound) {
  vault.fail_reads = true;
  start(false);
  EXPECT_EQ(secrets::get("custom_ai_key"), std::nullopt);
  EXPECT_EQ(file_json(file), json({{"__migrated__custom_ai_key", "1"}}));
}

TEST_F(SecretsTest, FileModeDeleteHidesLegacyItemForGood) {
  vault.put(kSvc, "openai_api_key", "legacy");
  start(false);
  ASSERT_TRUE(secrets::set("openai_api_key", "new").ok());
  secrets::remove("openai_api_key");
  EXPECT_EQ(secrets::get("openai_api_key"), std::nullopt);
  EXPECT_EQ(vault.reads(kSvc, "openai_api_key"), 0);
  EXPECT_EQ(file_json(file), json({{"__migrated__openai_api_key", "1"}}));
}

TEST_F(SecretsTest, EmptyValueReadsAsNothing) {
  for (bool keychain_mode : {false, true}) {
    start(keychain_mode);
    ASSERT_TRUE(secrets::set("custom_ai_key", "").ok());
    EXPECT_EQ(secrets::get("custom_ai_key"), std::nullopt) << keychain_mode;
  }
}

TEST_F(SecretsTest, WithoutFilePathReadsEmptyAndSetFails) {
  secrets::testing::reset(&vault, false);
  EXPECT_EQ(secrets::get("openai_api_key"), std::nullopt);
  auto st = secrets::set("openai_api_key", "x");
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error(), "Slaptų duomenų failas neinicializuotas");
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST_F(SecretsTest, FilePathIsSetOnce) {
  start(false);
  secrets::set_file(dir / "kitas.json");
  ASSERT_TRUE(secrets::set("k", "v").ok());
  EXPECT_TRUE(std::filesystem::exists(file));
  EXPECT_FALSE(std::filesystem::exists(dir / "kitas.json"));
}

TEST_F(SecretsTest, SaveFailuresCarryTheirTexts) {
  start(false);
  std::filesystem::create_directory(dir / "secrets.json.tmp");
  auto st = secrets::set("k", "v");
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error(), "Nepavyko išsaugoti raktų: Is a directory");

  std::filesystem::remove(dir / "secrets.json.tmp");
  std::filesystem::create_directory(file);
  write(file / "x", "");
  st = secrets::set("k", "v");
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().rfind("Nepavyko išsaugoti raktų: ", 0), 0u) << st.error();
}

TEST_F(SecretsTest, MalformedFileReadsEmptyAndIsKeptAsOwnerOnlyBackup) {
  const char* cases[] = {"{\"openai_api_key\": \"sk-1\",", "[\"a\"]", "{\"a\": 1}", "\xff"};
  for (const char* text : cases) {
    TempDir d;
    auto f = d / "secrets.json";
    write(f, text);
    chmod(f.c_str(), 0644);
    secrets::testing::reset(&vault, false);
    secrets::set_file(f);
    EXPECT_EQ(secrets::get("openai_api_key"), std::nullopt) << text;
    // That get wrote a marker: the bad file went to the backup first.
    EXPECT_EQ(read(d / "secrets.json.bad"), text);
    EXPECT_EQ(mode_of(d / "secrets.json.bad"), 0600u);
    EXPECT_EQ(mode_of(f), 0600u);
    ASSERT_TRUE(secrets::set("openai_api_key", "sk-2").ok());
    EXPECT_FALSE(std::filesystem::exists(d / "secrets.json.bad.2"));
  }
}

TEST_F(SecretsTest, ConcurrentSetsAllLand) {
  start(false);
  std::vector<std::thread> ts;
  for (int i = 0; i < 8; ++i)
    ts.emplace_back([i] {
      for (int j = 0; j < 10; ++j) ASSERT_TRUE(secrets::set("k" + std::to_string(i * 10 + j), "v").ok());
    });
  for (auto& t : ts) t.join();
  EXPECT_EQ(file_json(file).size(), 80u);
}

// ---- the mode ----

TEST(SecretsMode, OutsideAnApplicationBundleIsFileMode) {
  secrets::testing::reset(nullptr, std::nullopt);
  EXPECT_FALSE(secrets::signed_with_own_cert());
}

TEST(SecretsMode, FileModeWhenTheVaultCannotBeUsed) {
  for (auto access : {secrets::VaultAccess::Missing, secrets::VaultAccess::Refused}) {
    FakeVault v;
    v.access = access;
    secrets::testing::reset(&v, std::nullopt);
    EXPECT_FALSE(secrets::keychain());
  }
  FakeVault usable;
  secrets::testing::reset(&usable, std::nullopt);
  EXPECT_TRUE(secrets::keychain());
  secrets::testing::reset(nullptr, std::nullopt);
}

TEST(SecretsMode, AuthorityLinesMatchExactly) {
  const std::string cur = "Developer ID Application: Brindle (X1)", old = "Old Name";
  struct Case {
    std::string output;
    bool listed;
  } cases[] = {
      {"Executable=/A.app/x\nAuthority=Developer ID Application: Brindle (X1)\nAuthority=Apple Root CA\n", true},
      {"Identifier=x\r\n   Authority=Old Name  \r\n", true},
      {"Authority=Old Name", true},
      {"Authority=old name\n", false},
      {"Authority=Developer ID Application: Brindle (X1) extra\n", false},
      {"Authority =Old Name\n", false},
      {"xAuthority=Old Name\n", false},
      {"code object is not signed at all\n", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(secrets::authority_listed(c.output, cur, old), c.listed) << c.output;
}

// ---- vault mode: moving secrets into the one vault item ----

json vault_json(const FakeVault& v, const char* svc = kSvc) {
  auto d = v.data(svc, kItem);
  return d ? json::parse(*d) : json();
}

TEST_F(SecretsTest, VaultFirstStartMovesFileSecretsWithoutMarkers) {
  write(file, R"({"openai_api_key":"sk-o","gemini_api_key":"g","__migrated__custom_ai_key":"1"})");
  start(true);
  EXPECT_EQ(secrets::get("openai_api_key"), "sk-o");
  EXPECT_EQ(vault_json(vault), json({{"openai_api_key", "sk-o"}, {"gemini_api_key", "g"}}));
  EXPECT_EQ(read(file), "{}");
  EXPECT_EQ(mode_of(file), 0600u);
}

TEST_F(SecretsTest, VaultFirstStartWithNothingCreatesEmptyItemAndFile) {
  start(true);
  EXPECT_EQ(secrets::get("openai_api_key"), std::nullopt);
  EXPECT_EQ(vault.data(kSvc, kItem), "{}");
  EXPECT_EQ(read(file), "{}");
}

TEST_F(SecretsTest, VaultValueWinsOverFileAndFileIsMerged) {
  vault.put(kSvc, kItem, R"({"openai_api_key":"from-vault"})");
  write(file, R"({"openai_api_key":"from-file","anthropic_api_key":"a"})");
  start(true);
  EXPECT_EQ(secrets::get("openai_api_key"), "from-vault");
  EXPECT_EQ(vault_json(vault), json({{"openai_api_key", "from-vault"}, {"anthropic_api_key", "a"}}));
  EXPECT_EQ(read(file), "{}");
}

TEST_F(SecretsTest, VaultLegacyItemMovesAndFileWaitsForNextStart) {
  vault.put(kLegacySvc, kItem, R"({"google_refresh_token":"r1"})");
  write(file, R"({"gemini_api_key":"g"})");
  start(true);
  EXPECT_EQ(secrets::get("google_refresh_token"), "r1");
  EXPECT_EQ(secrets::get("gemini_api_key"), std::nullopt);
  EXPECT_EQ(vault_json(vault), json({{"google_refresh_token", "r1"}}));
  EXPECT_FALSE(vault.data(kLegacySvc, kItem));
  EXPECT_EQ(file_json(file), json({{"gemini_api_key", "g"}}));

  start(true);  // the next start of the program
  EXPECT_EQ(secrets::get("gemini_api_key"), "g");
  EXPECT_EQ(vault_json(vault), json({{"google_refresh_token", "r1"}, {"gemini_api_key", "g"}}));
  EXPECT_EQ(read(file), "{}");
}

TEST_F(SecretsTest, VaultIsReadOnceThenCacheServes) {
  vault.put(kSvc, kItem, R"({"a":"1"})");
  start(true);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(secrets::get("a"), "1");
  ASSERT_TRUE(secrets::set("b", "2").ok());
  EXPECT_EQ(secrets::get("b"), "2");
  EXPECT_EQ(vault.reads(kSvc, kItem), 1);
  secrets::remove("a");
  EXPECT_EQ(secrets::get("a"), std::nullopt);
  EXPECT_EQ(vault_json(vault), json({{"b", "2"}}));  // the delete marker never reaches the vault
}

TEST_F(SecretsTest, VaultRefusingWritesFallsBackToFile) {
  vault.put(kSvc, kItem, R"({"a":"1"})");
  vault.fail_writes = true;
  start(true);
  ASSERT_TRUE(secrets::set("openai_api_key", "sk-new").ok());
  EXPECT_EQ(secrets::get("openai_api_key"), "sk-new");
  EXPECT_EQ(file_json(file), json({{"a", "1"}, {"openai_api_key", "sk-new"}, {kFallback, "1"}}));
  EXPECT_EQ(mode_of(file), 0600u);
  EXPECT_EQ(vault_json(vault), json({{"a", "1"}}));

  secrets::remove("a");  // the marker reaches the file when the vault refuses
  EXPECT_EQ(file_json(file), json({{"__migrated__a", "1"}, {"openai_api_key", "sk-new"}, {kFallback, "1"}}));
}

// What the file took while the vault refused is newer than the vault item:
// it wins at the next start, or is emptied by the next write that lands.
TEST_F(SecretsTest, VaultFallbackIsNeverLostToOlderVaultValues) {
  vault.put(kSvc, kItem, R"({"imap_password:a1":"old","gemini_api_key":"g"})");
  start(true);
  vault.fail_writes = true;
  ASSERT_TRUE(secrets::set("imap_password:a1", "new").ok());
  ASSERT_TRUE(secrets::set("openai_api_key", "o").ok());
  vault.fail_writes = false;

  start(true);  // the next start of the program
  EXPECT_EQ(secrets::get("imap_password:a1"), "new");
  EXPECT_EQ(vault_json(vault), json({{"imap_password:a1", "new"}, {"gemini_api_key", "g"}, {"openai_api_key", "o"}}));
  EXPECT_EQ(read(file), "{}");

  vault.fail_writes = true;
  ASSERT_TRUE(secrets::set("gemini_api_key", "g2").ok());
  vault.fail_writes = false;
  ASSERT_TRUE(secrets::set("custom_ai_key", "c").ok());  // same run, the vault takes it
  EXPECT_EQ(read(file), "{}");
  EXPECT_EQ(vault_json(vault), json({{"imap_password:a1", "new"},
                                     {"gemini_api_key", "g2"},
                                     {"openai_api_key", "o"},
                                     {"custom_ai_key", "c"}}));
}

TEST_F(SecretsTest, VaultUnreadableNeverLosesItsSecrets) {
  vault.put(kSvc, kItem, R"({"google_refresh_token":"keep-me","openai_api_key":"old"})");
  write(file, R"({"gemini_api_key":"g"})");
  vault.fail_reads = true;
  start(true);
  EXPECT_EQ(secrets::get("gemini_api_key"), "g");
  EXPECT_EQ(secrets::get("google_refresh_token"), std::nullopt);
  ASSERT_TRUE(secrets::set("anthropic_api_key", "a").ok());
  EXPECT_EQ(secrets::get("anthropic_api_key"), "a");
  // Writes went to the file; the vault item is untouched.
  EXPECT_EQ(vault.writes(), 0);
  EXPECT_EQ(file_json(file), json({{"gemini_api_key", "g"}, {"anthropic_api_key", "a"}, {kFallback, "1"}}));
  EXPECT_EQ(mode_of(file), 0600u);

  // Once the vault reads again the file is merged into it.
  vault.fail_reads = false;
  EXPECT_EQ(secrets::get("google_refresh_token"), "keep-me");
  EXPECT_EQ(vault_json(vault), json({{"google_refresh_token", "keep-me"},
                                     {"openai_api_key", "old"},
                                     {"gemini_api_key", "g"},
                                     {"anthropic_api_key", "a"}}));
  EXPECT_EQ(read(file), "{}");
}

TEST_F(SecretsTest, VaultLegacyReadFailureFallsBackToFile) {
  vault.failing_reads.insert({kLegacySvc, kItem});
  write(file, R"({"gemini_api_key":"g"})");
  start(true);
  EXPECT_EQ(secrets::get("gemini_api_key"), "g");
  ASSERT_TRUE(secrets::set("b", "2").ok());
  EXPECT_FALSE(vault.data(kSvc, kItem));
  EXPECT_EQ(file_json(file), json({{"gemini_api_key", "g"}, {"b", "2"}, {kFallback, "1"}}));
}

TEST_F(SecretsTest, VaultMalformedItemReadsEmptyAndIsReplaced) {
  for (const char* text : {"not json", R"({"a":1})", "[]"}) {
    FakeVault v;
    v.put(kSvc, kItem, text);
    secrets::testing::reset(&v, true);
    secrets::set_file(file);
    EXPECT_EQ(secrets::get("a"), std::nullopt) << text;
    ASSERT_TRUE(secrets::set("b", "2").ok());
    EXPECT_EQ(vault_json(v), json({{"b", "2"}})) << text;
  }
}

TEST_F(SecretsTest, VaultModeDoesNotAskForLegacySingleItems) {
  vault.put(kSvc, "openai_api_key", "legacy");
  start(true);
  EXPECT_EQ(secrets::get("openai_api_key"), std::nullopt);
  EXPECT_EQ(vault.reads(kSvc, "openai_api_key"), 0);
}

}  // namespace
