/*
 * Starts a private dbus-daemon and a gnome-keyring-daemon as child processes and steers the
 * keyring by signals. The first Bus::get() starts the bus and puts its address into this process's
 * environment; env_of() gives the same address to the keyring and to the programs of run(), so
 * that libsecret in this process and those programs meet the same keyring. Whether the keyring has
 * come or gone is read from the bus, by the owner of the Secret Service name, not from the child
 * process.
 */
#include "support/keyring.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <libsecret/secret.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

extern char** environ;

namespace testing_support {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Walks PATH entry by entry: "/usr/bin:/bin" gives "/usr/bin" (find stops at 8, the next entry
// starts at 9), then "/bin", where find returns npos and ends the loop. Empty entries are skipped.
bool on_path(const std::string& tool) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  std::size_t pos = 0;
  while (pos <= dirs.size()) {
    std::size_t end = dirs.find(':', pos);
    std::string dir = dirs.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    if (!dir.empty() && access((fs::path(dir) / tool).c_str(), X_OK) == 0) return true;
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  return false;
}

// pid stays -1 when the program did not start. The caller closes the pipe ends it asked for and
// reaps the child.
struct Spawned {
  pid_t pid = -1;
  int in = -1;   // the child's stdin, when asked for
  int out = -1;  // the child's stdout, when asked for
};

// Starts argv[0], looked up in this process's PATH, not in the one inside `env`. Streams that are
// not asked for go to /dev/null.
Spawned spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, bool want_in,
              bool want_out) {
  Spawned s;
  int in[2] = {-1, -1}, out[2] = {-1, -1};
  // Close-on-exec keeps these ends out of every child; the copies dup2 makes on 0 and 1 do not
  // carry the flag and survive the exec.
  if (want_in && pipe2(in, O_CLOEXEC) != 0) return s;
  if (want_out && pipe2(out, O_CLOEXEC) != 0) return s;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (want_in)
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  else
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  if (want_out)
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  else
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  // The arrays only point into argv and env, which outlive the call, and must end in a null
  // pointer.
  std::vector<char*> args, envp;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  // An empty `env` means this process's environment, not an empty one.
  if (posix_spawnp(&s.pid, argv[0].c_str(), &fa, nullptr, args.data(), env.empty() ? environ : envp.data()) != 0)
    s.pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  // The child's ends are closed here, or a reader of `out` would never see the end of the stream,
  // as this process would still hold a write end.
  if (want_in) {
    close(in[0]);
    s.in = in[1];
  }
  if (want_out) {
    close(out[1]);
    s.out = out[0];
  }
  return s;
}

// Reads until `fd` closes or the limit passes.
std::string read_all(int fd, std::chrono::milliseconds limit, bool first_line_only = false) {
  std::string text;
  auto deadline = std::chrono::steady_clock::now() + limit;
  char buf[4096];
  while (true) {
    // The time left is worked out anew each round, so the limit holds for the whole read and not
    // for each piece.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left <= 0ms) break;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
    // Needed for a child that keeps its stdout open while it runs, such as the bus. The text may
    // go on past the first line.
    if (first_line_only && text.find('\n') != std::string::npos) break;
  }
  return text;
}

// Looks every 5 ms without blocking. True also means that the child is reaped, so its pid must not
// be used again.
bool wait_exit(pid_t pid, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return true;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

void end(pid_t pid) {
  // kill() takes 0 as the caller's process group and -1 as every process it may signal, so a child
  // that never started must stop here.
  if (pid <= 0) return;
  // A paused child would not act on SIGTERM until it is continued.
  kill(pid, SIGCONT);
  kill(pid, SIGTERM);
  if (!wait_exit(pid, 5s)) {
    kill(pid, SIGKILL);
    wait_exit(pid, 5s);
  }
}

// The process's session bus: a dbus-daemon that knows no services, so that
// nothing starts a keyring of its own when ours is gone.
class Bus {
 public:
  static Bus& get() {
    static Bus bus;
    return bus;
  }
  const std::string& address() const { return address_; }

  // Asks the bus itself, for at most two seconds. A failed call counts as no owner.
  bool name_has_owner(const char* name) {
    if (!conn_) return false;
    GVariant* r = g_dbus_connection_call_sync(conn_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                              "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", name),
                                              G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    if (!r) return false;
    gboolean owned = FALSE;
    g_variant_get(r, "(b)", &owned);
    g_variant_unref(r);
    return owned;
  }

 private:
  Bus() {
    fs::path conf = dir_ / "bus.conf";
    std::ofstream(conf) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                           "<busconfig><type>session</type><listen>unix:dir="
                        << dir_.path().string()
                        << "</listen><auth>EXTERNAL</auth>"
                           "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                           "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
    // With --nofork the pid is the daemon's own, which the destructor needs to end it;
    // --print-address=1 writes the address to the stdout that is read below.
    Spawned s = spawn({"dbus-daemon", "--config-file=" + conf.string(), "--nofork", "--nopidfile", "--print-address=1"},
                      {}, false, true);
    pid_ = s.pid;
    if (s.out >= 0) {
      address_ = read_all(s.out, 10s, true);
      close(s.out);
    }
    while (!address_.empty() && (address_.back() == '\n' || address_.back() == '\r')) address_.pop_back();
    if (address_.empty()) return;
    // Must come before g_bus_get_sync, which finds the session bus through this variable.
    setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
    conn_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    // The bus ends before this process does; that must not end the process.
    if (conn_) g_dbus_connection_set_exit_on_close(conn_, FALSE);
  }
  ~Bus() {
    if (conn_) g_object_unref(conn_);
    end(pid_);
  }

  TempDir dir_;
  pid_t pid_ = -1;
  std::string address_;
  GDBusConnection* conn_ = nullptr;
};

constexpr const char* kSecretsName = "org.freedesktop.secrets";

// Polls every 10 ms until the name is owned, or not owned, as asked; false when the limit passes
// first.
bool wait_owner(bool owned, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (Bus::get().name_has_owner(kSecretsName) == owned) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// This is the child's whole environment: nothing else is inherited, and the XDG folders keep its
// files inside `home`.
std::vector<std::string> env_of(const TempDir& home) {
  const char* path = std::getenv("PATH");
  return {"PATH=" + std::string(path ? path : "/usr/bin:/bin"),
          "HOME=" + home.path().string(),
          "XDG_DATA_HOME=" + (home / "data").string(),
          "XDG_CONFIG_HOME=" + (home / "config").string(),
          "XDG_CACHE_HOME=" + (home / "cache").string(),
          "XDG_RUNTIME_DIR=" + (home / "runtime").string(),
          "DBUS_SESSION_BUS_ADDRESS=" + Bus::get().address()};
}

}  // namespace

std::optional<std::string> Keyring::missing_tool() {
  for (const char* tool : {"dbus-daemon", "gnome-keyring-daemon", "secret-tool"})
    if (!on_path(tool)) return tool;
  return std::nullopt;
}

// Each early return leaves daemon_ at -1, so ok() is false.
Keyring::Keyring() {
  if (Bus::get().address().empty()) return;
  for (const char* sub : {"data", "config", "cache", "runtime"}) fs::create_directories(home_ / sub);
  // The runtime folder must belong to its owner alone (mode 0700), whatever the umask left.
  fs::permissions(home_ / "runtime", fs::perms::owner_all, fs::perm_options::replace);
  Spawned s = spawn({"gnome-keyring-daemon", "--unlock", "--components=secrets", "--foreground"}, env_of(home_),
                    true, false);
  if (s.pid <= 0) return;
  // The password of the new login keyring, read from stdin.
  (void)!write(s.in, "test-password", 13);
  // The end of input tells the daemon that the password is complete.
  close(s.in);
  // Set before the wait, since stop() does nothing without it.
  daemon_ = s.pid;
  if (!wait_owner(true, 20s)) stop();
  // libsecret keeps its connection to the keyring it met first.
  secret_service_disconnect();
}

Keyring::~Keyring() { stop(); }

// A stopped process keeps its connection and its name on the bus, so calls reach it but get no
// answer, and ok() stays true.
void Keyring::pause() {
  if (daemon_ > 0) kill(daemon_, SIGSTOP);
}

void Keyring::resume() {
  if (daemon_ > 0) kill(daemon_, SIGCONT);
}

// Can be called again, as the destructor does; a paused keyring ends too, since end() continues it
// first. Dropping libsecret's connection lets the next call find a keyring started later.
void Keyring::stop() {
  if (daemon_ <= 0) return;
  end(daemon_);
  daemon_ = -1;
  wait_owner(false, 5s);
  secret_service_disconnect();
}

bool Keyring::lock() {
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, nullptr);
  if (!service) return false;
  SecretCollection* collection =
      secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, nullptr);
  bool locked = false;
  if (collection) {
    // The list only borrows the collection, while `done` holds references of its own, hence the
    // two ways of freeing.
    GList* objects = g_list_append(nullptr, collection);
    GList* done = nullptr;
    locked = secret_service_lock_sync(service, objects, nullptr, &done, nullptr) > 0;
    g_list_free(objects);
    g_list_free_full(done, g_object_unref);
    g_object_unref(collection);
  }
  g_object_unref(service);
  return locked;
}

std::string Keyring::run(const std::vector<std::string>& argv) const {
  Spawned s = spawn(argv, env_of(home_), false, true);
  if (s.pid <= 0) return {};
  // Reads to the end before waiting: a child that fills the pipe would block and never exit. An
  // empty result can also mean that the program did not start.
  std::string out = read_all(s.out, 20s);
  close(s.out);
  wait_exit(s.pid, 20s);
  return out;
}

}  // namespace testing_support
