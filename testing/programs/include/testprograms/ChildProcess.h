// The one way tests start a child process (Python peer, fake camera, servers, the test binary
// again): the child gets SIGKILL when the thread that started it ends, so a test process killed
// by a time-out leaves no peer running that holds ctest's output pipe. Start children from a
// thread that outlives them (the test's own thread, not a short-lived helper thread).
//
//   testprograms::ChildSpec spec("/usr/bin/python3", {"python3", script});
//   spec.descriptors.push_back(testprograms::ChildSpec::Copy(pipeWrite, 1));
//   const pid_t pid = testprograms::StartChild(spec);
#pragma once

#include <fcntl.h>
#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace testprograms {

// In a child just forked from `parent` (getpid() taken before the fork): SIGKILL when the
// parent ends, and at once when it already has. Only async-signal-safe calls.
void DieWithParent(pid_t parent);

struct ChildSpec {
  // A descriptor of the child: `source` copied onto `target`, or the file at `path` opened
  // with `flags` (and `mode`) onto it.
  struct Descriptor {
    int target = -1;
    int source = -1;
    std::string path;
    int flags = 0;
    mode_t mode = 0600;
  };
  static Descriptor Copy(int source, int target) { return {target, source, {}, 0, 0}; }
  static Descriptor Open(const std::string& path, int flags, int target) { return {target, -1, path, flags, 0600}; }

  explicit ChildSpec(std::string program, std::vector<std::string> arguments = {})
      : program(std::move(program)), arguments(std::move(arguments)) {}

  std::string program;                   // the path run, as it is (no PATH search)
  std::vector<std::string> arguments;    // argv, argv[0] first (the program when empty)
  std::vector<std::string> environment;  // "NAME=value", set over the parent's environment
  std::string directory;                 // the child's working folder (empty: the parent's)
  std::vector<Descriptor> descriptors;   // applied in order, after the folder is entered
};

// Forks and runs the program; the child's pid, or -1 when fork fails. It returns before the
// child has set up its descriptors: a file the child creates or truncates may not be so yet. The child ends with 126
// when its folder or a file of its descriptors cannot be had, and with 127 when exec fails.
pid_t StartChild(const ChildSpec& spec);

}  // namespace testprograms
