#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "ai/answer.h"
#include "ai/cli.h"
#include "ai/client.h"
#include "ai/usage.h"
#include "support/source_dir.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

std::vector<std::string> split_nul(const std::string& s) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos < s.size()) {
    std::size_t end = s.find('\0', pos);
    out.push_back(s.substr(pos, end - pos));
    pos = end + 1;
  }
  return out;
}

// The fake tool in a folder of its own, found through an injected search path.
class ClaudeCli : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(bin());
    fs::copy_file(testing_support::source_dir() / "tests/fixtures/ai/claude", bin() / "claude");
    search_path = "relative/bin:" + bin().string() + ":/usr/bin:/bin";
    ai::CliSettings s;
    s.search_path = search_path;
    s.work_parent = tmp / "run";
    s.tool_limit = std::chrono::seconds(20);
    saved = ai::set_cli_settings(s);
    (void)ai::drain_usage();
  }
  void TearDown() override {
    ai::set_cli_settings(saved);
    (void)ai::drain_usage();
  }

  fs::path bin() const { return tmp / "bin"; }
  void mode(const std::string& m) {
    write_file(bin() / "mode", m);
    fs::remove(bin() / "runs");
  }
  // The process whose number the tool wrote into `file` has ended.
  void expect_gone(const std::string& file) const {
    const std::string pid = read_file(bin() / file);
    ASSERT_FALSE(pid.empty()) << file;
    std::string state;
    for (int i = 0; i < 100; ++i) {
      std::string stat = read_file("/proc/" + std::to_string(std::atoi(pid.c_str())) + "/stat");
      state = stat.empty() ? "gone" : stat.substr(stat.rfind(')') + 2, 1);
      if (state == "gone" || state == "Z") break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(state == "gone" || state == "Z") << file << ": " << state;
  }
  int runs() const { return std::atoi(read_file(bin() / "runs").c_str()); }
  std::vector<std::string> argv(int n) const { return split_nul(read_file(bin() / ("argv." + std::to_string(n)))); }

  testing_support::TempDir tmp;
  std::string search_path;
  ai::CliSettings saved;
};

TEST_F(ClaudeCli, AnswersAndFailuresPerMode) {
  struct Case {
    const char* mode;
    const char* want;  // the answer, or the error when !ok
    bool ok;
    uint64_t in = 0, out = 0;
    std::optional<double> cost = std::nullopt;
    int runs = 1;
  } cases[] = {
      {"json", "Veikia", true, 253, 40, 0.0123},
      {"no-cost", "Gerai", true, 5, 2},
      {"word", "Veikia", true},
      {"unknown-option", "Veikia", true, 253, 40, 0.0123, 2},
      {"unknown-after-success", "vis tiek", true},
      {"is-error", "Claude Code klaida: Prompt is too long", false},
      {"empty", "Claude Code klaida: ", false},
      {"fail", "Claude Code klaida:   kažkas blogai  ", false},
      {"fail-stderr", "Claude Code klaida: Error: boom", false},
      {"rate-limit",
       "Pasiektas Claude plano naudojimo limitas – AI vėl veiks po kurio laiko (Claude AI usage Rate LIMIT "
       "reached|1765900000)",
       false},
      {"limit-and-login",
       "Pasiektas Claude plano naudojimo limitas – AI vėl veiks po kurio laiko (limit reached, please login again)",
       false},
      {"auth", "Claude Code neprisijungęs. Terminale paleisk: claude  ir prisijunk su savo Claude paskyra.", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    mode(c.mode);
    auto r = ai::complete_cli("sonnet", "Sistema", "Klausimas");
    if (c.ok) {
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_EQ(*r, (ai::Completion{c.want, c.in, c.out, c.cost}));
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), c.want);
    }
    EXPECT_EQ(runs(), c.runs);
  }
}

// A leading byte-order mark is no part of the answer, and a tool that fails
// with megabytes of text gives a message of reasonable length, cut between
// letters.
TEST(ClaudeCliOutput, ByteOrderMarkDroppedAndLongDetailsCut) {
  const std::string bom = "\xEF\xBB\xBF";
  struct Case {
    const char* what;
    std::string out;
    bool ok;
    std::string want;
  } cases[] = {
      {"plain text", bom + "Sveiki", true, "Sveiki"},
      {"json", bom + R"({"result":"Atsakymas","usage":{}})", true, "Atsakymas"},
  };
  for (const auto& c : cases) {
    auto r = ai::read_cli_output(c.ok, c.out, "");
    ASSERT_TRUE(r.ok()) << c.what;
    EXPECT_EQ(r->text, c.want) << c.what;
  }
  std::string huge;
  while (huge.size() < 200'000) huge += "ąčę klaida ";
  auto failed = ai::read_cli_output(false, "", bom + huge);
  ASSERT_FALSE(failed.ok());
  EXPECT_LT(failed.error().size(), 1100u);
  EXPECT_EQ(failed.error().rfind("Claude Code klaida: ąčę klaida", 0), 0u) << failed.error().substr(0, 60);
  EXPECT_EQ(failed.error().substr(failed.error().size() - 3), "…");
  EXPECT_EQ(ai::lossy_utf8(failed.error()), failed.error());
}

TEST_F(ClaudeCli, ArgumentsInputFolderAndPath) {
  mode("json");
  const std::string system = "Tu esi pagalbininkas.\nAtsakyk trumpai.";
  auto r = ai::complete_cli("  ", system, "Laiškas: ąčę");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(argv(1), ai::first_arguments("haiku", system));
  EXPECT_EQ(argv(1).size(), 16u);
  EXPECT_EQ(argv(1)[4], "haiku");
  EXPECT_EQ(argv(1)[6], system);
  EXPECT_EQ(read_file(bin() / "stdin.1"), "Laiškas: ąčę");
  EXPECT_EQ(read_file(bin() / "path.1"), search_path);

  const fs::path work = fs::canonical(tmp / "run" / "tarnbell-cli");
  std::string cwd = read_file(bin() / "cwd.1");
  EXPECT_EQ(cwd, work.string() + "\n");
  struct stat st{};
  ASSERT_EQ(stat(work.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(ClaudeCli, UnknownOptionRetriesOnceWithTheShortSet) {
  mode("unknown-option");
  ASSERT_TRUE(ai::complete_cli("opus", "S", "U").ok());
  ASSERT_EQ(runs(), 2);
  const auto first = argv(1), second = argv(2);
  ASSERT_EQ(first.size(), 16u);
  ASSERT_EQ(second.size(), 11u);
  EXPECT_EQ(std::vector<std::string>(second.begin(), second.begin() + 9),
            std::vector<std::string>(first.begin(), first.begin() + 9));
  EXPECT_EQ(second[9], "--disallowedTools");
  EXPECT_EQ(second[10], "Bash Read Write Edit MultiEdit Glob Grep LS WebFetch WebSearch NotebookEdit Task TodoWrite");
  EXPECT_EQ(read_file(bin() / "stdin.2"), "U");
}

TEST_F(ClaudeCli, NotOnThePath) {
  ai::CliSettings s = ai::set_cli_settings({});
  ai::CliSettings other = s;
  other.search_path = "/nonexistent:" + (tmp / "run").string();
  ai::set_cli_settings(other);
  auto r = ai::complete_cli("", "S", "U");
  ai::set_cli_settings(s);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(),
            "Nerastas Claude Code. Paleisk Idiegti.command dar kartą arba įdiek: curl -fsSL "
            "https://claude.ai/install.sh | bash");
}

TEST_F(ClaudeCli, RelativePiecesOfThePathAreSkipped) {
  const fs::path was = fs::current_path();
  fs::current_path(tmp.path());
  EXPECT_FALSE(ai::find_claude("bin:run"));
  EXPECT_EQ(ai::find_claude("bin:" + bin().string()).value_or(""), bin() / "claude");
  fs::current_path(was);
}

TEST_F(ClaudeCli, OverlongArgumentIsALaunchFailure) {
  mode("json");
  auto r = ai::complete_cli("haiku", std::string(200 * 1024, 'x'), "U");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Nepavyko paleisti Claude Code: Argument list too long");
}

// A stalled tool is ended with what it started: a child in its process
// group, and helpers that left it (setsid), one orphaned before the time-out.
TEST_F(ClaudeCli, StalledToolIsKilledWithEveryHelperItStarted) {
  const struct {
    const char* mode;
    std::vector<std::string> helpers;
  } cases[] = {{"sleep", {"child.pid"}}, {"helpers", {"helper.pid", "orphan.pid"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    mode(c.mode);
    ai::CliSettings s = ai::set_cli_settings({});
    ai::CliSettings short_limit = s;
    short_limit.tool_limit = std::chrono::seconds(1);
    ai::set_cli_settings(short_limit);
    const auto start = std::chrono::steady_clock::now();
    auto r = ai::complete_cli("haiku", "S", "U");
    ai::set_cli_settings(s);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Claude Code klaida: neatsakė per 1 s");
    for (const auto& file : c.helpers) expect_gone(file);
  }
}

// Both pipes full before the tool reads its input, and a tool that never
// reads it: neither blocks the call, and the big prompt does not end the
// process.
TEST_F(ClaudeCli, BigPromptWithFullPipesOrAToolThatDoesNotRead) {
  const std::string prompt(1 << 20, 'p');
  mode("flood");
  auto r = ai::complete_cli("haiku", "S", prompt);
  ASSERT_TRUE(r.ok()) << r.error();  // plain text output is the answer
  EXPECT_EQ(r->text, std::string(200000, 'o'));
  EXPECT_EQ(read_file(bin() / "stdin.1").size(), prompt.size());

  mode("early-exit");
  for (int i = 0; i < 3; ++i) {
    auto e = ai::complete_cli("haiku", "S", prompt);
    ASSERT_TRUE(e.ok()) << e.error();
    EXPECT_EQ(e->text, "Veikia");
  }
}

TEST_F(ClaudeCli, ToolSeesOnlyItsThreeStreams) {
  mode("word");
  // A descriptor of this process without O_CLOEXEC, far above any the shell opens.
  const int opened = open("/dev/null", O_RDONLY);
  const int leaked = dup2(opened, 200);
  close(opened);
  ASSERT_EQ(leaked, 200);
  ASSERT_TRUE(ai::complete_cli("haiku", "S", "U").ok());
  close(leaked);
  std::istringstream fds(read_file(bin() / "fds.1"));
  std::set<int> seen;
  for (int fd; fds >> fd;) seen.insert(fd);
  EXPECT_TRUE(seen.count(0) && seen.count(1) && seen.count(2));
  EXPECT_FALSE(seen.count(leaked));
}

TEST_F(ClaudeCli, WorkingFolderMustBeTheUsersOwn) {
  fs::create_directories(tmp / "elsewhere");
  fs::create_directories(tmp / "run");
  fs::create_directory_symlink(tmp / "elsewhere", tmp / "run" / "tarnbell-cli");
  mode("word");
  auto r = ai::complete_cli("haiku", "S", "U");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("Nepavyko paleisti Claude Code: ", 0), 0u) << r.error();
  EXPECT_FALSE(fs::exists(bin() / "runs"));

  fs::remove(tmp / "run" / "tarnbell-cli");
  fs::create_directory(tmp / "run" / "tarnbell-cli");
  fs::permissions(tmp / "run" / "tarnbell-cli", fs::perms::all);
  ASSERT_TRUE(ai::complete_cli("haiku", "S", "U").ok());
  EXPECT_EQ(fs::status(tmp / "run" / "tarnbell-cli").permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST_F(ClaudeCli, CompleteRoutesThroughTheBlockingPoolAndRecords) {
  mode("json");
  ai::AiConfig c;
  c.feature = "test";
  c.provider = ai::Provider::ClaudeCode;
  c.model = "haiku";
  auto r = ai::complete(c, "S", "U", 20);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, "Veikia");
  mode("auth");
  EXPECT_FALSE(ai::complete(c, "S", "U", 20).ok());
  auto usage = ai::drain_usage();
  ASSERT_EQ(usage.size(), 2u);
  EXPECT_EQ(usage[0].cost_usd, 0.0123);
  EXPECT_EQ(usage[0].input_tokens, 253);
  EXPECT_EQ(usage[0].provider, "claude_code");
  EXPECT_FALSE(usage[1].ok);
}

TEST(ClaudeSearchPath, BuiltFromShellOwnPathAndInstallFolders) {
  struct Case {
    const char* name;
    const char* shell;
    std::optional<std::string_view> env;
    const char* home;
    std::vector<std::string> nvm;
    const char* want;
  } cases[] = {
      {"shell duplicates stay, own PATH adds new ones", "/usr/local/bin:/a::/usr/local/bin", "/a:/b:/usr/local/bin",
       "/h", {},
       "/usr/local/bin:/a:/usr/local/bin:/b:/h/.local/bin:/h/.claude/local:/h/.npm-global/bin:/opt/homebrew/bin:"
       "/usr/bin:/bin"},
      {"no HOME, no PATH, no shell", "", std::nullopt, "", {},
       "/.local/bin:/.claude/local:/.npm-global/bin:/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin"},
      {"nvm versions last", "/bin", std::nullopt, "/h", {"/h/.nvm/versions/node/v22/bin", "/bin"},
       "/bin:/h/.local/bin:/h/.claude/local:/h/.npm-global/bin:/opt/homebrew/bin:/usr/local/bin:/usr/bin:"
       "/h/.nvm/versions/node/v22/bin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ai::build_search_path(c.shell, c.env, c.home, c.nvm), c.want);
  }
}

TEST(ClaudeSearchPath, LoginShellThatHangsOrIsMissingGivesNothing) {
  testing_support::TempDir tmp;
  write_file(tmp / "answers", "#!/bin/sh\nprintf '%s' '/x/bin:/y/bin'\n");
  write_file(tmp / "hangs", "#!/bin/sh\nsleep 30\n");
  for (const char* f : {"answers", "hangs"}) fs::permissions(tmp / f, fs::perms::owner_all);
  EXPECT_EQ(ai::ask_shell_path((tmp / "answers").string(), std::chrono::seconds(5)), "/x/bin:/y/bin");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ai::ask_shell_path((tmp / "hangs").string(), std::chrono::milliseconds(300)), "");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  EXPECT_EQ(ai::ask_shell_path((tmp / "missing").string(), std::chrono::seconds(1)), "");
  EXPECT_EQ(ai::ask_shell_path("/bin/sh", std::chrono::seconds(5)).empty(), false);
}

}  // namespace
