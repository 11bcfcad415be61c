/*
 * Checks that the critical section lets its holder enter again, keeps other threads out, and is
 * left when the lock object goes out of scope. Each lock is held through a CCriticalSectionLock,
 * so leaving depends on its destructor.
 */
#include "KestraLib/CriticalSection.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// Re-entry by the holding thread must not deadlock.
int Nested(KestraLib::CCriticalSection& section, int depth) {
  KestraLib::CCriticalSectionLock lock(section);
  // Depth 5 holds six locks at once and returns 5 as they unwind.
  return depth == 0 ? 0 : 1 + Nested(section, depth - 1);
}

TEST(CriticalSection, IsReentrantForTheHoldingThread) {
  KestraLib::CCriticalSection section;
  EXPECT_EQ(Nested(section, 5), 5);
}

TEST(CriticalSection, SerialisesThreads) {
  KestraLib::CCriticalSection section;
  long counter = 0;  // unsynchronised but for the section: ThreadSanitizer checks it
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) {
        KestraLib::CCriticalSectionLock lock(section);
        ++counter;
      }
    });
  for (auto& thread : threads) thread.join();
  // Four threads times 10000 increments; a lost update would give less.
  EXPECT_EQ(counter, 40000);
}

TEST(CriticalSection, LockIsLeftWhenAnExceptionPasses) {
  KestraLib::CCriticalSection section;
  try {
    KestraLib::CCriticalSectionLock lock(section);
    throw std::runtime_error("x");
  } catch (const std::runtime_error&) {
  }
  bool entered = false;
  // A second thread is needed, because the first could re-enter even a section it still held. If
  // the lock had leaked, join would never return.
  std::thread other([&] {
    KestraLib::CCriticalSectionLock lock(section);
    entered = true;
  });
  other.join();
  EXPECT_TRUE(entered);
}

}  // namespace
