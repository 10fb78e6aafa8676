#pragma once
// Starting the update's helper programs: posix_spawn with the program's own
// environment, a working folder and the three standard streams given.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "util/result.h"

namespace update {

struct Spawn {
  std::string program;  // a path, or a name looked up on PATH
  std::vector<std::string> args;  // after the program name
  std::filesystem::path cwd;      // empty: the program's own
  int in = -1, out = -1, err = -1;  // -1: the null device for input, inherited output
};

// The child's id, or the error number of the failed start.
struct Started {
  pid_t pid = -1;
  int error = 0;
};
Started spawn(const Spawn& s);

// Waits for the child on a detached thread so that it leaves no zombie.
void reap_later(pid_t pid);

}  // namespace update
