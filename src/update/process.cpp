/*
 * Starts a child process with chosen streams and folder, and can collect its exit status in the
 * background so that the caller need not wait.
 */
#include "update/process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

extern char** environ;

namespace update {

Started spawn(const Spawn& s) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // dup2 clears the close-on-exec flag on the copy, so callers can pass descriptors opened with
  // O_CLOEXEC.
  if (s.in >= 0)
    posix_spawn_file_actions_adddup2(&fa, s.in, 0);
  else
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  if (s.out >= 0) posix_spawn_file_actions_adddup2(&fa, s.out, 1);
  if (s.err >= 0) posix_spawn_file_actions_adddup2(&fa, s.err, 2);
  if (!s.cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, s.cwd.c_str());

  std::vector<std::string> words{s.program};
  words.insert(words.end(), s.args.begin(), s.args.end());
  // The pointers refer to the strings in `words`, which must not change or go away before the
  // spawn call.
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  Started r;
  bool search = s.program.find('/') == std::string::npos;
  int rc = search ? ::posix_spawnp(&r.pid, s.program.c_str(), &fa, nullptr, argv.data(), environ)
                  : ::posix_spawn(&r.pid, s.program.c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  // posix_spawn returns the error number instead of setting errno, and the pid is unspecified
  // after a failure.
  if (rc != 0) {
    r.pid = -1;
    r.error = rc;
  }
  return r;
}

void reap_later(pid_t pid) {
  try {
    std::thread([pid] {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
  }
}

}  // namespace update
