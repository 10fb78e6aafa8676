#pragma once
// The "claude" command-line tool as an AI provider: one run of the tool in
// print mode per call, the prompt on its standard input, one JSON answer on
// its standard output. The tool is looked for on a search path built once
// per process from the user's login shell, the program's own PATH and the
// usual install folders.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/answer.h"
#include "util/result.h"

namespace ai {

// Blocking: runs on the blocking pool. `model` blank means "haiku".
Result<Completion> complete_cli(const std::string& model, const std::string& system, const std::string& user);

// What one run of a program left.
struct ProcessOutput {
  bool exited_ok = false;  // exited with status 0
  std::string out;         // standard output, bytes as written
  std::string err;         // standard error
};

// Runs `program` with `args` in the private working folder, PATH set to
// `search_path`, `input` on its standard input, and the three pipes pumped
// together. Past the tool's time limit its whole process group is killed.
Result<ProcessOutput> run_claude(const std::string& program, const std::string& search_path,
                                 const std::vector<std::string>& args, std::string_view input);

// The search path, computed on first use and then kept for the process.
const std::string& login_path();

// The pieces of the search path computation, for tests.
std::string build_search_path(std::string_view shell_path, std::optional<std::string_view> env_path,
                              std::string_view home, const std::vector<std::string>& nvm_bins);
// The PATH a login shell reports (`shell -lc 'printf %s "$PATH"'`), empty
// when it cannot start, fails to answer within `limit`, or prints no text.
std::string ask_shell_path(const std::string& shell, std::chrono::milliseconds limit);
// The first folder of `search_path` holding a file "claude"; relative
// pieces are skipped.
std::optional<std::filesystem::path> find_claude(std::string_view search_path);

std::vector<std::string> first_arguments(const std::string& model, const std::string& system);
std::vector<std::string> second_arguments(const std::string& model, const std::string& system);

// What tests change: the search path (instead of the login shell's), the
// folder that holds the private working folder, and the time limits.
struct CliSettings {
  std::optional<std::string> search_path;
  std::optional<std::filesystem::path> work_parent;
  std::chrono::milliseconds tool_limit{300'000};
  std::chrono::milliseconds shell_limit{10'000};
};
CliSettings set_cli_settings(CliSettings settings);

// The tool's working folder "tarnbell-cli": private to the user (0700,
// owned by them, not a link), under $XDG_RUNTIME_DIR or else the user's
// cache folder. Gives an open descriptor of it, or the reason it is unfit.
Result<int> open_work_dir(const std::filesystem::path& parent);

}  // namespace ai
