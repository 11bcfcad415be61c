// Runs a test's body in a network namespace of its own: the test process forks a child that
// unshares the network (as root; as an ordinary user, a user namespace too, with the caller's
// uid and gid mapped to 0 so that the programs it starts may bind low ports and capture),
// brings lo up with multicast on and 224.0.0.0/4 routed to it, and re-runs the test binary
// there with --gtest_filter naming the one test. Where no namespace may be made the test is
// skipped with a message.
//
//   TEST(Multicast, Reaches) {
//     KESTRA_IN_OWN_NETNS();
//     ...  // runs inside the namespace only
//   }
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace netns {

enum class Outcome { kInside, kPassed, kFailed, kSkipped };

// kInside in the child (the body runs); in the test process the child's result, with the
// reason in *message for kFailed and kSkipped.
Outcome RunCurrentTestInOwnNamespace(std::string* message, int timeoutSeconds = 120);

// Moves the calling process (while it has one thread, before it starts any) into a network
// namespace of its own, set up as for the tests; false with the reason otherwise. For programs
// without the test runner (the benchmarks).
bool EnterOwnNamespace(std::string* message);

}  // namespace netns

#define KESTRA_IN_OWN_NETNS()                                                             \
  do {                                                                                    \
    std::string netns_message;                                                            \
    switch (::netns::RunCurrentTestInOwnNamespace(&netns_message)) {                      \
      case ::netns::Outcome::kInside:                                                     \
        break;                                                                            \
      case ::netns::Outcome::kPassed:                                                     \
        return;                                                                           \
      case ::netns::Outcome::kSkipped:                                                    \
        GTEST_SKIP() << netns_message;                                                    \
      case ::netns::Outcome::kFailed:                                                     \
        FAIL() << netns_message;                                                          \
    }                                                                                     \
  } while (0)
