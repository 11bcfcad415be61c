// Main of every test executable without Qt.
#include <gtest/gtest.h>

#include "test_home.h"

// The C library's time-zone code (under mktime and localtime_r, which are thread-safe) holds a
// lock of its own that the thread sanitizer cannot see: its reports from inside it are false.
#if defined(__SANITIZE_THREAD__)
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_suppressions() {
  return "race:tzset_internal\n";
}
#endif

int main(int argc, char** argv) {
  testhome::CTestHome home;
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
