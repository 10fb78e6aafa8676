#pragma once
// Every process one run of the command-line tool started, found to end them
// together: the tool's process group does not hold a helper that moved to a
// session of its own (setsid), so the helpers are found by their parents and
// by a mark that the tool's environment passes down to them.
#include <sys/types.h>
#include <string>

namespace ai {

// The environment line that marks the processes of one run ("NAME=token").
std::string run_mark();

// Stops the tool `pid` and every process below it or carrying `mark`, then
// kills them all; the tool itself is left for its caller to reap. With `pid`
// 0 (the tool was reaped already, its number may be another's now) only the
// marked ones.
void kill_run(pid_t pid, const std::string& mark);

}  // namespace ai
