#pragma once
// A private desktop for one test: its own Xvfb display, session bus and
// home folder, and the programs of the build started inside it.
#include <sys/types.h>

#include <chrono>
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
  const std::filesystem::path& home() const { return home_.path(); }
  std::filesystem::path data_dir() const { return home() / "data" / "lt.brindle.tarnbell"; }

 private:
  testing_support::TempDir home_;
  pid_t xvfb_ = -1, bus_pid_ = -1;
  std::string display_, bus_;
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
