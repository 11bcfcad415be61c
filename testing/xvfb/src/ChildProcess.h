// The end of a child process, for the classes that start them.
#pragma once

#include <sys/types.h>

namespace testxvfb::detail {

// Sends firstSignal (none when 0), waits for the child to end within the time, then kills it;
// its exit code, or -1 when it ended by a signal or had to be killed.
int Reap(pid_t pid, int timeoutMs, int firstSignal);

}  // namespace testxvfb::detail
