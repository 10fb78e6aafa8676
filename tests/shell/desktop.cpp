#include "shell/desktop.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <thread>

extern char** environ;

namespace desktop {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

fs::path build_dir() { return fs::read_symlink("/proc/self/exe").parent_path(); }

Proc spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, bool pipes,
           const std::string& stderr_file) {
  Proc p;
  int in[2] = {-1, -1}, out[2] = {-1, -1};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (pipes) {
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return p;
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  } else {
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  }
  if (!stderr_file.empty())
    posix_spawn_file_actions_addopen(&fa, 2, stderr_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> a, e;
  for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
  a.push_back(nullptr);
  for (const auto& s : env) e.push_back(const_cast<char*>(s.c_str()));
  e.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, a[0], &fa, nullptr, a.data(), e.data());
  posix_spawn_file_actions_destroy(&fa);
  if (pipes) {
    close(in[0]);
    close(out[1]);
  }
  if (rc != 0) {
    if (pipes) {
      close(in[1]);
      close(out[0]);
    }
    return p;
  }
  p.pid = pid;
  if (pipes) {
    p.in = in[1];
    p.out = out[0];
  }
  return p;
}

int wait_for(pid_t pid, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (true) {
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (r < 0) return -1;
    if (std::chrono::steady_clock::now() > end) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -2;
    }
    std::this_thread::sleep_for(10ms);
  }
}

namespace {

// Reads one line that a child writes to `fd`, within `limit`.
std::string read_line(int fd, std::chrono::milliseconds limit) {
  std::string line;
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    char c;
    if (read(fd, &c, 1) != 1) break;
    if (c == '\n') return line;
    line += c;
  }
  return line;
}

}  // namespace

bool screenshot(const Desktop& d, const fs::path& file) {
  fs::remove(file);
  int rc = wait_for(spawn({"import", "-display", d.display(), "-window", "root", file.string()}, d.env(), false).pid,
                    30s);
  return rc == 0 && fs::exists(file);
}

std::optional<size_t> colour_count(const fs::path& image) {
  Proc p = spawn({"convert", image.string(), "-format", "%k", "info:"}, {"PATH=/usr/bin:/bin"}, true);
  if (p.pid < 0) return std::nullopt;
  close(p.in);
  std::string line = read_line(p.out, 30s);
  close(p.out);
  if (wait_for(p.pid, 30s) != 0 || line.empty()) return std::nullopt;
  try {
    return static_cast<size_t>(std::stoul(line));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<double> mean_brightness(const fs::path& image, int width, int height) {
  const std::string crop = std::to_string(width) + "x" + std::to_string(height) + "+0+0";
  Proc p = spawn({"convert", image.string(), "-crop", crop, "-colorspace", "Gray", "-format", "%[fx:mean]", "info:"},
                 {"PATH=/usr/bin:/bin"}, true);
  if (p.pid < 0) return std::nullopt;
  close(p.in);
  std::string line = read_line(p.out, 30s);
  close(p.out);
  if (wait_for(p.pid, 30s) != 0 || line.empty()) return std::nullopt;
  try {
    return std::stod(line);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

namespace {

// A display number of this desktop's own, across the whole machine. Xvfb's
// own choice (-displayfd alone) is the lowest number free in its network
// namespace, so test runs in other namespaces all take ":0" and share its
// socket file in /tmp/.X11-unix, the only way in for WebKit's sandboxed web
// process: it then reaches another run's display, or none once that one
// ends. A number is ours while we hold the lock of its claim file (the
// kernel lets go of it however the test ends) and no server has its socket.
int claim_display(int& claim_fd) {
  std::mt19937 rng(std::random_device{}());
  std::uniform_int_distribution<int> pick(100, 29999);
  for (int i = 0; i < 1000; ++i) {
    const std::string n = std::to_string(pick(rng));
    const std::string claim = "/tmp/.tarnbell-display-" + n + ".lock";
    int fd = ::open(claim.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) continue;
    std::error_code ec;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 || fs::exists("/tmp/.X11-unix/X" + n, ec) ||
        fs::exists("/tmp/.X" + n + "-lock", ec)) {
      close(fd);
      continue;
    }
    claim_fd = fd;
    return std::stoi(n);
  }
  return -1;
}

}  // namespace

Desktop::Desktop() {
  // A probe that died leaves its control pipe closed: writing to it must give
  // "probe gone" to the test, not end the test process with SIGPIPE.
  signal(SIGPIPE, SIG_IGN);
  const int number = claim_display(claim_fd_);
  if (number < 0) return;
  int dfd[2];
  if (pipe(dfd) != 0) return;
  // Xvfb writes the display's number to the pipe once it takes clients.
  Proc x = [&] {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    std::string fd = std::to_string(dfd[1]);
    std::string display = ":" + std::to_string(number);
    // -noreset: by default the server resets when its last client leaves,
    // and drops a client still setting up its connection then: a program
    // started as a short-lived xdotool ends fails to open the display.
    const char* argv[] = {"Xvfb", display.c_str(), "-displayfd", fd.c_str(), "-noreset", "-screen",
                          "0",    "1600x1000x24",  "-nolisten",  "tcp",      nullptr};
    Proc p;
    posix_spawnp(&p.pid, "Xvfb", &fa, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&fa);
    return p;
  }();
  close(dfd[1]);
  xvfb_ = x.pid;
  std::string num = read_line(dfd[0], 20s);
  close(dfd[0]);
  if (xvfb_ <= 0 || num.empty()) return;
  display_ = ":" + num;

  int bfd[2];
  if (pipe(bfd) != 0) return;
  {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, bfd[1], 1);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    const char* argv[] = {"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1", nullptr};
    posix_spawnp(&bus_pid_, "dbus-daemon", &fa, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&fa);
  }
  close(bfd[1]);
  bus_ = read_line(bfd[0], 20s);
  close(bfd[0]);
  for (const char* sub : {"data", "cache", "config", "runtime"}) fs::create_directories(home() / sub);
  fs::permissions(home() / "runtime", fs::perms::owner_all, fs::perm_options::replace);
}

Desktop::~Desktop() {
  for (pid_t pid : {bus_pid_, xvfb_}) {
    if (pid <= 0) continue;
    kill(pid, SIGTERM);
    wait_for(pid, 5s);
  }
  if (claim_fd_ >= 0) close(claim_fd_);
}

std::vector<std::string> Desktop::env() const {
  const char* path = std::getenv("PATH");
  std::vector<std::string> out = {
      "PATH=" + std::string(path ? path : "/usr/bin:/bin"),
      "HOME=" + home().string(),
      "XDG_DATA_HOME=" + (home() / "data").string(),
      "XDG_CACHE_HOME=" + (home() / "cache").string(),
      "XDG_CONFIG_HOME=" + (home() / "config").string(),
      "XDG_RUNTIME_DIR=" + (home() / "runtime").string(),
      "DISPLAY=" + display_,
      "DBUS_SESSION_BUS_ADDRESS=" + bus_,
      "GSETTINGS_BACKEND=memory",
      "NO_AT_BRIDGE=1",
      // GTK and WebKit keep caches for the life of the process.
      "ASAN_OPTIONS=detect_leaks=0",
      // A sanitizer's report says where it came from.
      "UBSAN_OPTIONS=print_stacktrace=1",
  };
  // The test mail servers' CA, for the runs that talk to them.
  if (const char* ca = std::getenv("SSL_CERT_FILE")) out.push_back("SSL_CERT_FILE=" + std::string(ca));
  for (const auto& [name, value] : env_) {
    std::erase_if(out, [&](const std::string& e) { return e.starts_with(name + "="); });
    if (!value.empty()) out.push_back(name + "=" + value);
  }
  return out;
}

BusService::BusService(const Desktop& d, const std::string& name, const std::string& path, const std::string& xml,
                       Handler handler)
    : handler_(std::move(handler)), path_(path) {
  context_ = g_main_context_new();
  loop_ = g_main_loop_new(context_, FALSE);
  g_main_context_push_thread_default(context_);
  conn_ = g_dbus_connection_new_for_address_sync(
      d.bus().c_str(),
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  node_ = g_dbus_node_info_new_for_xml(xml.c_str(), nullptr);
  if (conn_ && node_ && node_->interfaces && node_->interfaces[0]) {
    static const GDBusInterfaceVTable vtable = {
        [](GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant* params,
           GDBusMethodInvocation* invocation, gpointer self) {
          GVariant* reply = static_cast<BusService*>(self)->handler_(method, params);
          if (reply)
            g_dbus_method_invocation_return_value(invocation, reply);
          else
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed", "no");
        },
        nullptr, nullptr, {}};
    object_ = g_dbus_connection_register_object(conn_, path.c_str(), node_->interfaces[0], &vtable, this, nullptr,
                                                nullptr);
    GVariant* owned = g_dbus_connection_call_sync(
        conn_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", name.c_str(), 4u /* do not queue */), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
        5000, nullptr, nullptr);
    if (owned) {
      guint32 result = 0;
      g_variant_get(owned, "(u)", &result);
      owned_ = object_ != 0 && result == 1;  // the primary owner
      g_variant_unref(owned);
    }
  }
  g_main_context_pop_thread_default(context_);
  thread_ = std::thread([this] {
    g_main_context_push_thread_default(context_);
    g_main_loop_run(loop_);
    g_main_context_pop_thread_default(context_);
  });
}

BusService::~BusService() {
  // Queued on the service's context: a quit before its loop runs is not lost.
  g_main_context_invoke(context_, [](gpointer loop) -> gboolean {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
  }, loop_);
  thread_.join();
  if (conn_) {
    if (object_) g_dbus_connection_unregister_object(conn_, object_);
    g_dbus_connection_close_sync(conn_, nullptr, nullptr);
    g_object_unref(conn_);
  }
  if (node_) g_dbus_node_info_unref(node_);
  g_main_loop_unref(loop_);
  g_main_context_unref(context_);
}

void BusService::emit(const std::string& interface, const std::string& signal, GVariant* params) {
  if (!conn_) return;
  g_dbus_connection_emit_signal(conn_, nullptr, path_.c_str(), interface.c_str(), signal.c_str(), params, nullptr);
  g_dbus_connection_flush_sync(conn_, nullptr, nullptr);
}

Probe::Probe(const Desktop& d, std::vector<std::string> args) {
  std::vector<std::string> argv{(build_dir() / "tarnbell_probe").string()};
  argv.insert(argv.end(), args.begin(), args.end());
  proc_ = spawn(argv, d.env(), true);
}

Probe::~Probe() {
  if (proc_.in >= 0) close(proc_.in);
  if (proc_.pid > 0) {
    wait_for(proc_.pid, 10s);
  }
  if (proc_.out >= 0) close(proc_.out);
}

std::optional<json> Probe::read_message(std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (true) {
    auto nl = buffer_.find('\n');
    if (nl != std::string::npos) {
      json m = json::parse(buffer_.substr(0, nl), nullptr, false);
      buffer_.erase(0, nl + 1);
      if (m.is_object()) return m;
      continue;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0 || proc_.out < 0) return std::nullopt;
    pollfd p{proc_.out, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
    char buf[4096];
    ssize_t n = read(proc_.out, buf, sizeof buf);
    if (n <= 0) return std::nullopt;
    buffer_.append(buf, static_cast<size_t>(n));
  }
}

bool Probe::ready() {
  while (auto m = read_message(60s))
    if (m->value("event", "") == "ready") return true;
  return false;
}

json Probe::cmd(const std::string& name, json fields) {
  int id = next_id_++;
  fields["id"] = id;
  fields["cmd"] = name;
  std::string line = fields.dump() + "\n";
  if (write(proc_.in, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
    return {{"err", "probe gone"}};
  while (auto m = read_message(60s))
    if (m->contains("id") && (*m)["id"] == id) return *m;
  return {{"err", "no answer"}};
}

int Probe::quit() {
  cmd("quit");
  int status = wait_for(proc_.pid, 20s);
  proc_.pid = -1;
  return status;
}

}  // namespace desktop
