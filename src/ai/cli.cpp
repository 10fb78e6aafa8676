/*
 * Runs an outside program with its three standard streams on pipes and, on top of that, answers a
 * prompt with the claude tool. complete_cli picks a search path, finds the program on it and calls
 * run_claude, which opens the private folder, fills a Launch and hands it to run_piped. That is a
 * single-threaded poll loop that feeds input, collects output and reaps the child, cutting a run
 * short through kill_run. The login shell's PATH is asked for through the same loop. The settings
 * are shared under a mutex and copied out before use.
 */
#include "ai/cli.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "ai/cli_tree.h"
#include "mime/charset.h"
#include "util/text.h"
#include "platform/data_dir.h"
#include "util/fmt.h"

extern char** environ;

namespace ai {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The limit is 16777216 bytes and is checked after the append, so exactly that many still pass and
// a sink can overshoot by at most one 65536-byte read.
constexpr std::size_t kMaxOutput = std::size_t(16) << 20;  // each of stdout and stderr
constexpr const char* kInstallHint =
    "Nerastas Claude Code. Paleisk Idiegti.command dar kartą arba įdiek: "
    "curl -fsSL https://claude.ai/install.sh | bash";

std::mutex g_settings_mu;
CliSettings g_settings;

// Gives a copy, so the mutex is not held while a tool runs and a change made meanwhile reaches
// only later readers.
CliSettings settings() {
  std::lock_guard lock(g_settings_mu);
  return g_settings;
}

// A child writing into a pipe we closed must not end this process, nor must
// our writes to a tool that stopped reading.
void ignore_sigpipe() {
  static std::once_flag once;
  std::call_once(once, [] { signal(SIGPIPE, SIG_IGN); });
}

// The views point into the text behind s, which must outlive them. Empty pieces are dropped:
// "a::b" gives "a" from 0, skips the empty piece at 2 and gives "b" from 3. Callers may therefore
// use front() on every piece.
std::vector<std::string_view> split_path(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t pos = 0;
  while (pos <= s.size()) {
    std::size_t colon = s.find(':', pos);
    if (colon == std::string_view::npos) colon = s.size();
    if (colon > pos) out.push_back(s.substr(pos, colon - pos));
    pos = colon + 1;
  }
  return out;
}

// An unset variable and one that is not valid UTF-8 both read as empty, so callers have one case
// to test.
std::string env_text(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !mime::is_valid_utf8(v)) return "";
  return v;
}

std::string os_error(int e) { return std::strerror(e); }

struct Pipe {
  int r = -1, w = -1;
};

// Leaves -1 behind, so closing twice does nothing and the poll loop stops listing that stream.
void close_fd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// Close-on-exec keeps a program started at the same moment by another thread from inheriting an
// end and holding the pipe open. The copies dup2 makes for the child lose the flag and survive.
Result<Pipe> make_pipe() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return err(os_error(errno));
  return Pipe{fds[0], fds[1]};
}

// One run of a program with its three standard streams on pipes.
struct Run {
  // done covers every exit the program came to without being stopped here, a failing status
  // included; exited_ok tells those apart.
  enum class State { done, spawn_failed, io_failed, timed_out, too_large };
  State state = State::done;
  std::string error;
  ProcessOutput output;
};

// input and cwd_fd are borrowed: both must stay valid until run_piped returns, and the descriptor
// is the caller's to close. Without path_env the child inherits this process's PATH.
struct Launch {
  std::string program;
  std::vector<std::string> args;  // after argv[0]
  std::optional<std::string> path_env;
  int cwd_fd = -1;
  std::string_view input;
  std::chrono::milliseconds limit{0};
  std::string mark = run_mark();  // passed down to every helper the tool starts
};

std::vector<std::string> environment_with(const std::optional<std::string>& path, const std::string& mark) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e)
    if (!path || std::strncmp(*e, "PATH=", 5) != 0) env.emplace_back(*e);
  // The inherited PATH line was skipped above; with two of them, which one counts would depend on
  // the program reading them.
  if (path) env.push_back("PATH=" + *path);
  env.push_back(mark);
  return env;
}

// The pointers lead into the strings of v, so v must neither change nor go away before the spawn.
// The closing null is how the child finds the end of the list.
std::vector<char*> c_strings(std::vector<std::string>& v) {
  std::vector<char*> out;
  for (auto& s : v) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// Starts the program in a process group of its own; gives its pid or the
// error number.
int spawn_child(const Launch& launch, const Pipe& in, const Pipe& out, const Pipe& err_pipe, pid_t& pid) {
  posix_spawn_file_actions_t fa;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&fa);
  posix_spawnattr_init(&attr);
  // File actions run in the order they are added. The streams move to 0, 1 and 2 first, then the
  // folder is changed, and only then is everything from 3 up closed, since that takes cwd_fd and
  // the original pipe ends with it.
  posix_spawn_file_actions_adddup2(&fa, in.r, 0);
  posix_spawn_file_actions_adddup2(&fa, out.w, 1);
  posix_spawn_file_actions_adddup2(&fa, err_pipe.w, 2);
  if (launch.cwd_fd >= 0) posix_spawn_file_actions_addfchdir_np(&fa, launch.cwd_fd);
  // Nothing else of this process reaches the tool.
  posix_spawn_file_actions_addclosefrom_np(&fa, 3);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  // An ignored signal stays ignored across exec, and ignore_sigpipe has set that here, so the
  // child gets the default back. The empty mask does the same for signals blocked in the calling
  // thread.
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  // Group 0 makes a new group numbered like the child's pid, which is what lets kill_run reach it
  // as -pid.
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> argv_s{launch.program};
  argv_s.insert(argv_s.end(), launch.args.begin(), launch.args.end());
  std::vector<std::string> env_s = environment_with(launch.path_env, launch.mark);
  std::vector<char*> argv = c_strings(argv_s), envp = c_strings(env_s);
  // PATH is not searched here, so program must already be a path. Failure comes back as the return
  // value, not through errno.
  int rc = posix_spawn(&pid, launch.program.c_str(), &fa, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  return rc;
}

Run run_piped(const Launch& launch) {
  ignore_sigpipe();
  Run run;
  auto in = make_pipe(), out = make_pipe(), er = make_pipe();
  if (!in.ok() || !out.ok() || !er.ok()) {
    for (auto* p : {&in, &out, &er})
      if (p->ok()) close_fd((*p)->r), close_fd((*p)->w);
    return {Run::State::spawn_failed, !in.ok() ? in.error() : !out.ok() ? out.error() : er.error(), {}};
  }
  pid_t pid = -1;
  const int rc = spawn_child(launch, *in, *out, *er, pid);
  // The child's ends must be closed here too: while this process held a write end of stdout or
  // stderr, reading it would never reach end of file.
  close_fd(in->r);
  close_fd(out->w);
  close_fd(er->w);
  int in_w = in->w, out_r = out->r, err_r = er->r;
  if (rc != 0) {
    close_fd(in_w), close_fd(out_r), close_fd(err_r);
    return {Run::State::spawn_failed, os_error(rc), {}};
  }
  // POLLOUT only promises some room in the pipe. A blocking write of a larger chunk could wait for
  // a tool that is itself waiting for its output to be read.
  for (int fd : {in_w, out_r, err_r}) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);

  // One deadline for the whole run; output that keeps arriving does not extend it.
  const auto deadline = Clock::now() + launch.limit;
  std::optional<Clock::time_point> exited_at;
  int status = 0;
  bool reaped = false;
  std::size_t written = 0;
  // With nothing to send, the tool sees end of file at once, and the write branch below never
  // meets an empty chunk.
  if (launch.input.empty()) close_fd(in_w);

  // Ends the run early. Once the child is reaped its pid may belong to another process, so 0 is
  // passed and only the mark is used. Otherwise the child is killed and then waited for here, so
  // no zombie stays behind.
  auto stop = [&](Run::State state, std::string error) {
    kill_run(reaped ? 0 : pid, launch.mark);
    if (!reaped)
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    reaped = true;
    run.state = state;
    run.error = std::move(error);
  };

  char buf[65536];
  while (true) {
    const bool pipes_open = out_r >= 0 || err_r >= 0;
    // After the tool exits, what it wrote is read; a helper it left behind
    // holding the pipes open does not keep the call waiting.
    if (reaped && (!pipes_open || Clock::now() - *exited_at > std::chrono::milliseconds(500))) break;
    const auto now = Clock::now();
    if (now >= deadline) {
      stop(Run::State::timed_out, "");
      break;
    }
    pollfd fds[3];
    nfds_t n = 0;
    if (in_w >= 0) fds[n++] = {in_w, POLLOUT, 0};
    if (out_r >= 0) fds[n++] = {out_r, POLLIN, 0};
    if (err_r >= 0) fds[n++] = {err_r, POLLIN, 0};
    // The cast rounds down, so 1 is added: with 0.4 ms left it gives 0 + 1 = 1, where a wait of 0
    // would make the loop spin until the deadline.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
    // The child's exit does not wake poll unless a pipe changes with it, so waits are capped to
    // let waitpid run at least about every 200 ms. With the child reaped or both outputs closed,
    // little is left to wait for and 20 ms is used.
    const int wait_ms = static_cast<int>(std::min<long long>(left, reaped || !pipes_open ? 20 : 200));
    int ready = poll(fds, n, wait_ms);
    if (ready < 0 && errno != EINTR) {
      stop(Run::State::io_failed, os_error(errno));
      break;
    }
    for (nfds_t i = 0; ready > 0 && i < n; ++i) {
      if (!fds[i].revents) continue;
      if (fds[i].fd == in_w) {
        if (fds[i].revents & (POLLERR | POLLHUP)) {
          close_fd(in_w);  // the tool stopped reading; its answer decides
          continue;
        }
        // A short write just moves written on. Of 100000 bytes the first round offers 65536; if
        // all are taken, the next offers the remaining 34464.
        const std::size_t chunk = std::min<std::size_t>(launch.input.size() - written, 65536);
        ssize_t w = write(in_w, launch.input.data() + written, chunk);
        if (w > 0) {
          written += static_cast<std::size_t>(w);
          // The tool learns that the prompt is complete only from this close.
          if (written == launch.input.size()) close_fd(in_w);
        } else if (w == 0) {
          stop(Run::State::io_failed, "nepavyko perduoti užklausos: rašymas nepriėmė nė vieno baito");
        } else if (errno == EPIPE) {
          close_fd(in_w);
        } else if (errno != EAGAIN && errno != EINTR) {
          stop(Run::State::io_failed, os_error(errno));
        }
      } else {
        const bool is_out = fds[i].fd == out_r;
        // A reference, so that close_fd below puts -1 into out_r or err_r itself.
        int& fd = is_out ? out_r : err_r;
        std::string& sink = is_out ? run.output.out : run.output.err;
        ssize_t r = read(fd, buf, sizeof buf);
        if (r > 0) {
          sink.append(buf, static_cast<std::size_t>(r));
          if (sink.size() > kMaxOutput) stop(Run::State::too_large, "");
        } else if (r == 0 || (errno != EAGAIN && errno != EINTR)) {
          // A read error ends the stream just as end of file does; the other stream goes on and
          // the exit status still counts.
          close_fd(fd);
        }
      }
      if (run.state != Run::State::done) break;
    }
    if (run.state != Run::State::done) break;
    if (!reaped) {
      pid_t w = waitpid(pid, &status, WNOHANG);
      if (w == pid) {
        reaped = true;
        // Starts the 500 ms in which output still in the pipes is collected.
        exited_at = Clock::now();
      } else if (w < 0 && errno != EINTR) {
        stop(Run::State::io_failed, os_error(errno));
        break;
      }
    }
  }
  close_fd(in_w), close_fd(out_r), close_fd(err_r);
  // A program ended by a signal has no exit status, so WIFEXITED is asked before WEXITSTATUS.
  run.output.exited_ok = run.state == Run::State::done && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

// The runtime folder must already exist, while the cache folder need not, as open_work_dir passes
// the result to create_data_dir. Relative values are ignored because they would depend on the
// current folder.
fs::path default_work_parent() {
  if (std::string run = env_text("XDG_RUNTIME_DIR"); !run.empty() && run.front() == '/') {
    std::error_code ec;
    if (fs::is_directory(run, ec)) return run;
  }
  if (std::string cache = env_text("XDG_CACHE_HOME"); !cache.empty() && cache.front() == '/') return cache;
  std::string home = env_text("HOME");
  if (home.empty() || home.front() != '/')
    if (const passwd* pw = getpwuid(geteuid()); pw && pw->pw_dir) home = pw->pw_dir;
  return fs::path(home) / ".cache";
}

std::string user_shell() {
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_shell && pw->pw_shell[0] == '/') {
    std::error_code ec;
    if (fs::is_regular_file(pw->pw_shell, ec)) return pw->pw_shell;
  }
  return "/bin/sh";
}

// A missing folder sets ec and gives an empty list. The order is whatever the directory listing
// yields.
std::vector<std::string> nvm_bins(const std::string& home) {
  std::vector<std::string> out;
  std::error_code ec;
  fs::directory_iterator it(home + "/.nvm/versions/node", ec), end;
  for (; !ec && it != end; it.increment(ec)) out.push_back(it->path().string() + "/bin");
  return out;
}

}  // namespace

// Gives back the previous settings, so a caller can restore them afterwards.
CliSettings set_cli_settings(CliSettings s) {
  std::lock_guard lock(g_settings_mu);
  std::swap(g_settings, s);
  return s;
}

// Order is priority, since find_claude takes the first match. Shell pieces are kept as they come
// and later ones are added only if new: shell "/usr/bin:/bin" with env "/bin:/x" starts
// "/usr/bin:/bin:/x", then come the home folders, the fixed ones and nvm's.
std::string build_search_path(std::string_view shell_path, std::optional<std::string_view> env_path,
                              std::string_view home, const std::vector<std::string>& nvm) {
  std::vector<std::string> list;
  for (std::string_view p : split_path(shell_path)) list.emplace_back(p);
  auto add = [&](std::string p) {
    if (std::find(list.begin(), list.end(), p) == list.end()) list.push_back(std::move(p));
  };
  if (env_path)
    for (std::string_view p : split_path(*env_path)) add(std::string(p));
  const std::string h(home);
  for (const char* sub : {"/.local/bin", "/.claude/local", "/.npm-global/bin"}) add(h + sub);
  for (const char* dir : {"/opt/homebrew/bin", "/usr/local/bin", "/usr/bin", "/bin"}) add(dir);
  for (const auto& b : nvm) add(b);
  std::string joined;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i) joined += ':';
    joined += list[i];
  }
  return joined;
}

std::string ask_shell_path(const std::string& shell, std::chrono::milliseconds limit) {
  Launch launch;
  launch.program = shell;
  launch.args = {"-lc", "printf %s \"$PATH\""};
  launch.limit = limit;
  Run run = run_piped(launch);
  // The exit status is not looked at: a shell that printed its PATH and then failed still counts.
  if (run.state != Run::State::done) return "";
  return mime::decode_text(run.output.out, "utf-8");
}

const std::string& login_path() {
  // Initialised once even when threads race; the others wait for the shell. Later changes to
  // shell_limit or the environment have no effect on it.
  static const std::string path = [] {
    const std::string home = env_text("HOME");
    const std::string shell = ask_shell_path(user_shell(), settings().shell_limit);
    const char* own = std::getenv("PATH");
    std::optional<std::string_view> env_path;
    if (own) env_path = own;
    return build_search_path(shell, env_path, home, nvm_bins(home));
  }();
  return path;
}

std::optional<fs::path> find_claude(std::string_view search_path) {
  for (std::string_view dir : split_path(search_path)) {
    if (dir.front() != '/') continue;  // a relative piece would depend on the working folder
    fs::path p = fs::path(dir) / "claude";
    // With an error code, a folder that cannot be read counts as no match instead of throwing.
    std::error_code ec;
    if (fs::is_regular_file(p, ec)) return p;
  }
  return std::nullopt;
}

std::vector<std::string> first_arguments(const std::string& model, const std::string& system) {
  return {"-p",
          "--output-format",
          "json",
          "--model",
          model,
          "--system-prompt",
          system,
          "--max-turns",
          "1",
          "--strict-mcp-config",
          "--setting-sources",
          "",
          "--no-session-persistence",
          "--disable-slash-commands",
          "--tools",
          ""};
}

std::vector<std::string> second_arguments(const std::string& model, const std::string& system) {
  std::vector<std::string> a = first_arguments(model, system);
  // Keeps elements 0 to 8, from "-p" to the "1" after "--max-turns". Adding or removing an
  // argument among those in first_arguments means changing this number.
  a.resize(9);
  a.emplace_back("--disallowedTools");
  a.emplace_back("Bash Read Write Edit MultiEdit Glob Grep LS WebFetch WebSearch NotebookEdit Task TodoWrite");
  return a;
}

Result<int> open_work_dir(const fs::path& parent) {
  if (auto made = platform::create_data_dir(parent); !made.ok()) return made.take_err();
  const fs::path dir = parent / "tarnbell-cli";
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return err(os_error(errno));
  // The checks below use this descriptor, not the path, so they hold for the very folder the tool
  // will run in even if the name is changed meanwhile.
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return err(util::fmt("{}: {}", dir.string(), os_error(errno)));
  struct stat st{};
  if (fstat(fd, &st) != 0 || st.st_uid != geteuid()) {
    close(fd);
    return err(util::fmt("aplankas {} priklauso ne tau", dir.string()));
  }
  // An existing folder may have wider rights: 0755 & 077 = 055 is not zero, so it is narrowed to
  // 0700.
  if ((st.st_mode & 077) != 0 && fchmod(fd, 0700) != 0) {
    close(fd);
    return err(util::fmt("{}: {}", dir.string(), os_error(errno)));
  }
  return fd;
}

Result<ProcessOutput> run_claude(const std::string& program, const std::string& search_path,
                                 const std::vector<std::string>& args, std::string_view input) {
  // One copy serves both the limit and the message about it: 300000 ms is reported as 300 s.
  const CliSettings s = settings();
  auto dir = open_work_dir(s.work_parent ? *s.work_parent : default_work_parent());
  if (!dir.ok()) return err(util::fmt("Nepavyko paleisti Claude Code: {}", dir.error()));
  Launch launch;
  launch.program = program;
  launch.args = args;
  launch.path_env = search_path;
  launch.cwd_fd = *dir;
  launch.input = input;
  launch.limit = s.tool_limit;
  Run run = run_piped(launch);
  close(*dir);
  switch (run.state) {
    case Run::State::done: return std::move(run.output);
    case Run::State::spawn_failed: return err(util::fmt("Nepavyko paleisti Claude Code: {}", run.error));
    case Run::State::io_failed: return err(run.error);
    case Run::State::timed_out:
      return err(util::fmt("Claude Code klaida: neatsakė per {} s",
                           std::chrono::duration_cast<std::chrono::seconds>(s.tool_limit).count()));
    case Run::State::too_large:
      return err(util::fmt("Claude Code klaida: atsakymas didesnis nei {} baitų", kMaxOutput));
  }
  return err(run.error);
}

Result<Completion> complete_cli(const std::string& model, const std::string& system, const std::string& user) {
  const CliSettings s = settings();
  // The first call without an override may also wait for the login shell, up to shell_limit.
  const std::string path = s.search_path ? *s.search_path : login_path();
  const auto program = find_claude(path);
  if (!program) return err(kInstallHint);
  std::string m(util::text::trim(model));
  if (m.empty()) m = "haiku";

  auto out = run_claude(program->string(), path, first_arguments(m, system), user);
  if (!out.ok()) return out.take_err();
  // Both signs are needed, so a successful run that merely mentions the words is not repeated.
  // There is one repeat at most, and its result is final.
  if (!out->exited_ok && lossy_utf8(out->err).find("unknown option") != std::string::npos) {
    out = run_claude(program->string(), path, second_arguments(m, system), user);
    if (!out.ok()) return out.take_err();
  }
  return read_cli_output(out->exited_ok, out->out, out->err);
}

}  // namespace ai
