#pragma once
// A private desktop for one test: its own Xvfb display, session bus and
// home folder, and the programs of the build started inside it.
#include <gio/gio.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <thread>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace desktop {

using json = nlohmann::ordered_json;

// The folder of the running test executable: the build folder.
std::filesystem::path build_dir();

struct Proc {
  pid_t pid = -1;
  int in = -1;   // its stdin
  int out = -1;  // its stdout
};

// With `pipes`, the child's stdin and stdout are ours; its stderr goes to
// `stderr_file` when given.
Proc spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, bool pipes,
           const std::string& stderr_file = "");
// Waits for the process to end (kills it after `limit`); its exit status.
int wait_for(pid_t pid, std::chrono::milliseconds limit);

class Desktop {
 public:
  Desktop();
  ~Desktop();
  bool ok() const { return !display_.empty() && !bus_.empty(); }
  const std::string& display() const { return display_; }
  std::vector<std::string> env() const;
  // Sets (or, with an empty value, removes) one variable of env().
  void set_env(const std::string& name, const std::string& value) { env_[name] = value; }
  const std::string& bus() const { return bus_; }
  const std::filesystem::path& home() const { return home_.path(); }
  std::filesystem::path data_dir() const { return home() / "data" / "lt.brindle.tarnbell"; }

 private:
  testing_support::TempDir home_;
  pid_t xvfb_ = -1, bus_pid_ = -1;
  int claim_fd_ = -1;  // holds the display number (see claim_display)
  std::string display_, bus_;
  std::map<std::string, std::string> env_;
};

// A service of the test's own on the desktop's session bus (a notification
// server, a desktop portal), answering on a thread of its own.
class BusService {
 public:
  // Answers one method call: the reply's parameters (a floating tuple is
  // taken), or nullptr for an error reply.
  using Handler = std::function<GVariant*(const std::string& method, GVariant* params)>;
  BusService(const Desktop& d, const std::string& name, const std::string& path, const std::string& xml,
             Handler handler);
  ~BusService();
  // True once the name is ours.
  bool ok() const { return owned_; }
  void emit(const std::string& interface, const std::string& signal, GVariant* params);

 private:
  Handler handler_;
  std::string path_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* conn_ = nullptr;
  GDBusNodeInfo* node_ = nullptr;
  guint object_ = 0;
  bool owned_ = false;
  std::thread thread_;
};

// A picture of the whole display; false when it could not be taken.
bool screenshot(const Desktop& d, const std::filesystem::path& file);
// How many different colours an image holds (ImageMagick's count).
std::optional<size_t> colour_count(const std::filesystem::path& image);
// The mean brightness of the image's top left width × height, from 0 (black)
// to 1 (white): the window, which sits there on the bare display.
std::optional<double> mean_brightness(const std::filesystem::path& image, int width, int height);

// The desktop program with its control pipe (see tests/shell/probe).
class Probe {
 public:
  Probe(const Desktop& d, std::vector<std::string> args = {});
  ~Probe();
  // Waits for the probe's "ready"; false when it ended or timed out.
  bool ready();
  // Sends one command and returns its answer ({"ok": ...} or {"err": ...}).
  json cmd(const std::string& name, json fields = json::object());
  json js(const std::string& code) { return cmd("js", {{"code", code}}); }
  // Asks the probe to quit and returns its exit status.
  int quit();
  pid_t pid() const { return proc_.pid; }

 private:
  std::optional<json> read_message(std::chrono::milliseconds limit);
  Proc proc_;
  std::string buffer_;
  int next_id_ = 1;
};

}  // namespace desktop
