// The secret store against a real desktop keyring (GNOME Keyring's Secret
// Service on a private session bus), started by each test as a fresh
// program start would find it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "fakes/fake_vault.h"
#include "platform/files.h"
#include "secrets/secrets.h"
#include "secrets/testing.h"
#include "secrets/vault.h"
#include "support/keyring.h"
#include "support/temp_dir.h"

namespace keyring_case {

using json = nlohmann::json;
using namespace std::chrono_literals;
using testing_support::Keyring;
using testing_support::TempDir;

std::string read(const std::filesystem::path& p) { return platform::read_file(p, 1 << 20).value_or(""); }

void write(const std::filesystem::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

template <class F>
std::chrono::milliseconds timed(F&& f) {
  auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
}

// The items the keyring holds for the program, as secret-tool lists them.
struct Items {
  int count = 0;
  std::string secret;  // of the last one
};

Items items(const Keyring& k) {
  std::string out = k.run({"secret-tool", "search", "--all", "--unlock", "service", "lt.brindle.tarnbell"});
  Items it;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("secret = ", 0) == 0) {
      ++it.count;
      it.secret = line.substr(9);
    }
  }
  return it;
}

class KeyringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto tool = Keyring::missing_tool()) {
      const char* ci = std::getenv("CI");
      if (ci && std::string(ci) == "true") FAIL() << "missing " << *tool << " (scripts/setup installs it)";
      GTEST_SKIP() << "missing " << *tool;
    }
    keyring.emplace();
    ASSERT_TRUE(keyring->ok()) << "the test keyring did not start";
    // The one slow case below waits for this bound, not for the default.
    secrets::set_vault_limits({std::chrono::milliseconds(2500), std::chrono::milliseconds(5000)});
  }
  void TearDown() override {
    secrets::testing::reset(nullptr, std::nullopt);
    secrets::set_vault_limits({});
  }

  // A new start of the program: the mode is decided afresh by asking the
  // session's keyring.
  void start() {
    secrets::testing::reset(nullptr, std::nullopt);
    secrets::set_file(file);
  }

  std::optional<Keyring> keyring;
  TempDir dir;
  std::filesystem::path file = dir / "secrets.json";
};

TEST_F(KeyringTest, FileMovesIntoOneItemAndARestartReadsItBack) {
  write(file, R"({"imap_password:a1":"pa:ss","google_refresh_token":"r1","__migrated__custom_ai_key":"1"})");
  start();
  ASSERT_TRUE(secrets::keychain());
  EXPECT_EQ(secrets::get("imap_password:a1"), "pa:ss");
  EXPECT_EQ(read(file), "{}");
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  Items it = items(*keyring);
  EXPECT_EQ(it.count, 1);
  EXPECT_EQ(it.secret, R"({"google_refresh_token":"r1","imap_password:a1":"pa:ss"})");  // compact, no markers
  EXPECT_EQ(secrets::note(), "");

  start();  // the next start reads the keyring
  ASSERT_TRUE(secrets::keychain());
  EXPECT_EQ(secrets::get("google_refresh_token"), "r1");
  ASSERT_TRUE(secrets::set("anthropic_api_key", "sk-ą").ok());
  secrets::remove("imap_password:a1");  // a mailbox removed
  EXPECT_EQ(read(file), "{}");
  it = items(*keyring);
  EXPECT_EQ(it.count, 1);
  EXPECT_EQ(json::parse(it.secret), json({{"google_refresh_token", "r1"}, {"anthropic_api_key", "sk-ą"}}));

  start();
  EXPECT_EQ(secrets::get("anthropic_api_key"), "sk-ą");
  EXPECT_EQ(secrets::get("imap_password:a1"), std::nullopt);
}

TEST_F(KeyringTest, KeyringThatStopsAnsweringFallsBackToTheFileWithinTheBound) {
  start();
  ASSERT_TRUE(secrets::set("imap_password:a1", "old").ok());
  ASSERT_TRUE(secrets::set("gemini_api_key", "g").ok());
  keyring->pause();

  auto waited = timed([] { ASSERT_TRUE(secrets::set("imap_password:a1", "new").ok()); });
  EXPECT_LT(waited, 7000ms);
  EXPECT_GE(waited, 2000ms);  // it did wait for the keyring first
  EXPECT_EQ(json::parse(read(file)),
            json({{"imap_password:a1", "new"}, {"gemini_api_key", "g"}, {"__vault_fallback__", "1"}}));
  // Once silent, the keyring is not waited for again in this run.
  waited = timed([] {
    ASSERT_TRUE(secrets::set("openai_api_key", "o").ok());
    EXPECT_EQ(secrets::get("imap_password:a1"), "new");
  });
  EXPECT_LT(waited, 1000ms);
  EXPECT_NE(secrets::note(), "");
  EXPECT_TRUE(secrets::keychain());

  keyring->resume();
  start();  // the next start: the file's newer values go into the keyring
  ASSERT_TRUE(secrets::keychain());
  EXPECT_EQ(secrets::get("imap_password:a1"), "new");
  EXPECT_EQ(secrets::get("openai_api_key"), "o");
  EXPECT_EQ(secrets::get("gemini_api_key"), "g");
  EXPECT_EQ(read(file), "{}");
  EXPECT_EQ(json::parse(items(*keyring).secret),
            json({{"imap_password:a1", "new"}, {"gemini_api_key", "g"}, {"openai_api_key", "o"}}));
}

// The same calls give the same file, byte for byte, with no keyring on the
// bus and with no vault at all.
TEST_F(KeyringTest, NoSecretServiceIsTheFileModeOfOld) {
  keyring->stop();
  auto run = [](const std::filesystem::path& f) {
    secrets::set_file(f);
    EXPECT_FALSE(secrets::keychain());
    EXPECT_EQ(secrets::get("gemini_api_key"), std::nullopt);
    EXPECT_TRUE(secrets::set("anthropic_api_key", "sk-1").ok());
    EXPECT_TRUE(secrets::set("imap_password:a1", "p").ok());
    secrets::remove("imap_password:a1");
    EXPECT_EQ(secrets::get("anthropic_api_key"), "sk-1");
    EXPECT_EQ(secrets::note(), "");
  };
  auto waited = timed([&] {
    secrets::testing::reset(nullptr, std::nullopt);
    run(file);
  });
  EXPECT_LT(waited, 2000ms);

  fakes::FakeVault none;
  none.access = secrets::VaultAccess::Missing;
  none.fail_reads = none.fail_writes = true;
  TempDir other;
  secrets::testing::reset(&none, std::nullopt);
  run(other / "secrets.json");
  EXPECT_EQ(read(file), read(other / "secrets.json"));
  EXPECT_EQ(read(file).front(), '{');
}

TEST_F(KeyringTest, LockedKeyringLeftLockedGivesFileModeWithANote) {
  start();
  ASSERT_TRUE(secrets::set("google_refresh_token", "r1").ok());
  ASSERT_TRUE(keyring->lock());
  write(file, R"({"openai_api_key":"o"})");

  start();  // nobody is there to type the password: the unlock is refused
  EXPECT_FALSE(secrets::keychain());
  EXPECT_NE(secrets::note().find("užrakinta"), std::string::npos) << secrets::note();
  EXPECT_EQ(secrets::get("openai_api_key"), "o");
  ASSERT_TRUE(secrets::set("gemini_api_key", "g").ok());
  EXPECT_EQ(json::parse(read(file)), json({{"openai_api_key", "o"}, {"gemini_api_key", "g"}}));
}

}  // namespace keyring_case
