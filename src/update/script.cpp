/*
 * Starts the update found in a folder, either as a script in the background with its output in a
 * log, or as an installer in a terminal window. The folder and the file must both pass the
 * ownership checks before anything is started. Success means only that a process was started. A
 * script that fails later is reported by a waiting thread, through an event carrying the last
 * lines of the log.
 */
#include "update/script.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "mime/charset.h"
#include "platform/events.h"
#include "update/check.h"
#include "update/config.h"
#include "update/own_file.h"
#include "update/process.h"
#include "util/fmt.h"

namespace fs = std::filesystem;

namespace update {
namespace {

constexpr std::size_t kFailureLines = 12;
// Only the end of a long log is read for the failure report.
constexpr off_t kLogTail = 1 << 20;

std::string display(const fs::path& p) { return mime::decode_text(p.string(), "UTF-8"); }

std::string start_failed(const std::string& why) { return util::fmt("Nepavyko paleisti atnaujinimo: {}", why); }

// The end of the log: the whole file when short, else its last part from
// the first whole line on. Nothing when it cannot be read.
std::optional<std::string> read_log_end(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  // A log of 3 MiB is read from offset 2 MiB; one of 1 MiB or less is read from the start.
  off_t from = st.st_size > kLogTail ? st.st_size - kLogTail : 0;
  std::string out;
  char buf[65536];
  for (off_t at = from;;) {
    ssize_t n = ::pread(fd, buf, sizeof buf, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
    at += n;
    // The log may still be growing, for instance through a process the script left behind, so
    // reading stops once the tail size is exceeded.
    if (out.size() > static_cast<std::size_t>(kLogTail)) break;
  }
  ::close(fd);
  if (from > 0) {
    auto nl = out.find('\n');
    // The cut may fall inside a line or even inside a UTF-8 character, and last_lines returns
    // nothing for invalid text. Without any newline the whole part is dropped.
    out.erase(0, nl == std::string::npos ? out.size() : nl + 1);
  }
  return out;
}

// Waits for the script and reports a failure with the end of its log.
void wait_for_script(pid_t pid, fs::path log) {
  // Runs on a detached thread, so the path is taken by value and nothing of the caller's is
  // referred to.
  int status = 0;
  pid_t r;
  while ((r = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
  }
  if (r < 0) return;
  // Death by a signal is not a normal exit and is reported like a non-zero exit code.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return;
  auto text = read_log_end(log);
  platform::emit_event("update-failed", last_lines(text ? *text : std::string(), kFailureLines));
}

Status run_script(const fs::path& dir, const fs::path& script) {
  fs::path log = log_path();
  std::error_code ec;
  fs::create_directories(log.parent_path(), ec);
  int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) return err(std::strerror(errno));
  // The duplicate shares the file offset with `out`, so normal output and errors follow one
  // another in the log instead of overwriting each other.
  int err2 = ::fcntl(out, F_DUPFD_CLOEXEC, 0);
  if (err2 < 0) {
    // Saved first, because close may change errno.
    int e = errno;
    ::close(out);
    return err(std::strerror(e));
  }
  // The child gets its own copies as streams 1 and 2, so both descriptors can be closed here
  // whether or not it started.
  Started child = spawn({"/bin/bash", {script.string()}, dir, -1, out, err2});
  ::close(out);
  ::close(err2);
  if (child.pid < 0) return err(start_failed(std::strerror(child.error)));
  try {
    std::thread(wait_for_script, child.pid, log).detach();
  } catch (const std::system_error&) {
    // The script is already running, so it is still waited for if possible, though a failure will
    // not be reported. When this thread cannot be started either, reap_later gives up quietly.
    reap_later(child.pid);
  }
  return ok();
}

Status open_in_terminal(const fs::path& dir, const fs::path& installer) {
  for (const Terminal& t : config().terminals) {
    std::vector<std::string> args = t.args;
    args.push_back("/bin/bash");
    args.push_back(installer.string());
    // The terminal inherits the program's output streams and reads from the null device.
    Started child = spawn({t.program, args, dir});
    if (child.pid >= 0) {
      reap_later(child.pid);
      return ok();
    }
    // Only a terminal that is not installed leads on to the next one in the list; any other error
    // ends the search and is reported.
    if (child.error != ENOENT) return err(start_failed(std::strerror(child.error)));
  }
  return err(start_failed("nerasta terminalo programa"));
}

}  // namespace

fs::path log_path() {
  const char* state = std::getenv("XDG_STATE_HOME");
  // A relative value is ignored in favour of the home folder: with HOME set to /home/u the log
  // lies in /home/u/.local/state.
  if (state && state[0] == '/') return fs::path(state) / "Tarnbell-atnaujinimas.log";
  const char* home = std::getenv("HOME");
  return (home ? fs::path(home) : fs::path()) / ".local" / "state" / "Tarnbell-atnaujinimas.log";
}

Status trusted_folder(const fs::path& dir) {
  struct stat st {};
  // Unlike the check of the files, stat follows a link, so the folder it leads to is the one
  // judged.
  if (::stat(dir.c_str(), &st) != 0) return err(start_failed(std::strerror(errno)));
  if (st.st_uid != ::geteuid())
    return err(util::fmt("Atnaujinimas nepaleistas: „{}“ priklauso kitam naudotojui", display(dir)));
  // Whoever may write to the folder could exchange the script after it was checked, whatever the
  // script's own mode.
  if (st.st_mode & (S_IWGRP | S_IWOTH))
    return err(util::fmt("Atnaujinimas nepaleistas: „{}“ gali keisti ir kiti naudotojai", display(dir)));
  return ok();
}

Status trusted(const fs::path& path) {
  // Each refusal has its own message, so the user learns what to correct about the file.
  switch (own_file(path)) {
    case Trust::own: return ok();
    case Trust::missing: return err(start_failed(std::strerror(ENOENT)));
    case Trust::link:
      return err(util::fmt("Atnaujinimas nepaleistas: „{}“ yra nuoroda į kitą failą", display(path)));
    case Trust::foreign_owner:
      return err(util::fmt("Atnaujinimas nepaleistas: „{}“ priklauso kitam naudotojui", display(path)));
    case Trust::others_may_write:
      return err(util::fmt("Atnaujinimas nepaleistas: „{}“ gali keisti ir kiti naudotojai", display(path)));
    case Trust::not_a_file: return err(util::fmt("Atnaujinimas nepaleistas: „{}“ nėra failas", display(path)));
  }
  return err(start_failed("nežinoma klaida"));
}

std::string last_lines(std::string_view log, std::size_t count) {
  // The text goes into an event message, so a log that is not valid UTF-8 gives an empty one.
  if (!mime::is_valid_utf8(log)) return std::string();
  auto lines = split_lines(log);
  // With 20 lines and a count of 12 the output starts at index 8; a shorter log is returned from
  // its first line.
  std::size_t from = lines.size() > count ? lines.size() - count : 0;
  std::string out;
  for (std::size_t i = from; i < lines.size(); ++i) {
    if (i > from) out += '\n';
    out.append(lines[i]);
  }
  return out;
}

Status run(const fs::path& dir) {
  fs::path script = dir / "Atnaujinti.sh";
  // A link there counts as present, so that it is refused rather than passed over.
  auto present = [](const fs::path& p) {
    Trust t = own_file(p);
    // A folder or other special entry of that name is passed over, so the search can go on to the
    // installer.
    return t != Trust::missing && t != Trust::not_a_file;
  };
  if (present(script)) {
    // Once the script is present its checks are final: a refusal is returned and the installer is
    // not tried instead.
    TB_TRY(trusted_folder(dir));
    TB_TRY(trusted(script));
    return run_script(dir, script);
  }
  fs::path installer = dir / "Idiegti.command";
  if (present(installer)) {
    TB_TRY(trusted_folder(dir));
    TB_TRY(trusted(installer));
    return open_in_terminal(dir, installer);
  }
  return err(util::fmt("Nerastas {}", display(script)));
}

}  // namespace update
