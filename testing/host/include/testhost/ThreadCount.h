// The threads of the test process, for tests that check a run leaves none behind.
#pragma once

#include <dirent.h>

#include <chrono>
#include <thread>

namespace KestraTest {

// The threads listed for this process now.
inline int ListedThreads() {
  int count = 0;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(dir))
      if (entry->d_name[0] != '.') ++count;
    closedir(dir);
  }
  return count;
}

// The threads of this process once a joined thread has left the list (the kernel clears the
// joiner's word before the task is gone): read until two readings agree. The first thread a
// process makes under the thread sanitizer starts the sanitizer's helper thread too, so one is
// made and joined before the first count, so that counts before and after a run compare.
inline int SettledThreadCount() {
  static const bool helperStarted = [] {
    std::thread([] {}).join();
    return true;
  }();
  (void)helperStarted;
  int last = ListedThreads();
  for (int tries = 0; tries < 100; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const int now = ListedThreads();
    if (now == last) return now;
    last = now;
  }
  return last;
}

// Waits until no more threads are listed than `limit`: threads a run ended take a moment to leave.
inline bool ThreadCountFallsTo(int limit, std::chrono::milliseconds within = std::chrono::milliseconds(3000)) {
  const auto end = std::chrono::steady_clock::now() + within;
  while (ListedThreads() > limit) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace KestraTest
