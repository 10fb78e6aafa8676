/*
 * Finds the processes belonging to one run by scanning /proc, then stops and kills them. kill_run
 * gathers them in a set that grows as own_processes lists candidates: a process joins if its
 * parent, group or session is already in the set, or if carries finds the run's mark in its
 * environment.
 */
#include "ai/cli_tree.h"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <vector>

#include "util/random.h"

namespace ai {

namespace {

struct Proc {
  pid_t pid = 0;
  pid_t ppid = 0;
  pid_t group = 0;
  pid_t session = 0;
};

std::string read_proc(pid_t pid, const char* what) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + what, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<Proc> own_processes() {
  std::vector<Proc> out;
  DIR* dir = opendir("/proc");
  if (!dir) return out;
  const uid_t me = geteuid();
  while (dirent* e = readdir(dir)) {
    char* end = nullptr;
    long pid = std::strtol(e->d_name, &end, 10);
    if (pid <= 0 || *end) continue;
    const std::string stat = read_proc(static_cast<pid_t>(pid), "stat");
    // The name may itself contain ")" or spaces, so the fields are counted from the last one: "7
    // (a) b) S 1 7 7" is read from " S 1 7 7".
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    // "pid (name) state ppid pgrp session ..."; the name may hold anything.
    char state = 0;
    int ppid = 0, group = 0, session = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d %d %d", &state, &ppid, &group, &session) != 4) continue;
    if (state == 'Z') continue;
    const std::string status = read_proc(static_cast<pid_t>(pid), "status");
    // The newline ties the match to a line start. The five characters of "\nUid:" are skipped, and
    // the number read next is the real user id.
    const size_t uid = status.find("\nUid:");
    if (uid == std::string::npos || std::strtoul(status.c_str() + uid + 5, nullptr, 10) != me) continue;
    out.push_back({static_cast<pid_t>(pid), ppid, group, session});
  }
  closedir(dir);
  return out;
}

// Compares whole null-separated entries, so a mark that is only part of a longer value does not
// match.
bool carries(pid_t pid, const std::string& mark) {
  const std::string env = read_proc(pid, "environ");
  for (size_t at = 0; at < env.size();) {
    size_t end = env.find('\0', at);
    if (end == std::string::npos) end = env.size();
    if (env.compare(at, end - at, mark) == 0) return true;
    at = end + 1;
  }
  return false;
}

}  // namespace

std::string run_mark() { return "TARNBELL_AI_RUN=" + util::random_hex(8); }

void kill_run(pid_t pid, const std::string& mark) {
  // Stopped first, so that none of them starts another one while they are
  // gathered; a few rounds catch what was being started meanwhile.
  std::set<pid_t> found;
  // With pid 0, kill(-pid) would signal this process's own group, hence the guard here and before
  // SIGKILL.
  if (pid > 0) {
    found.insert(pid);
    kill(-pid, SIGSTOP);
    kill(pid, SIGSTOP);
  }
  for (int round = 0; round < 4; ++round) {
    bool more = false;
    for (const Proc& p : own_processes()) {
      if (found.count(p.pid) || p.pid == getpid()) continue;
      // For a chain 100, 101, 102 starting from 100, one pass suffices if 101 is listed before
      // 102; otherwise 102 is found by its parent in the next round.
      const bool below = found.count(p.ppid) || found.count(p.group) || found.count(p.session);
      if (!below && !carries(p.pid, mark)) continue;
      found.insert(p.pid);
      kill(p.pid, SIGSTOP);
      more = true;
    }
    if (!more) break;
  }
  if (pid > 0) kill(-pid, SIGKILL);
  for (pid_t p : found) kill(p, SIGKILL);
}

}  // namespace ai
