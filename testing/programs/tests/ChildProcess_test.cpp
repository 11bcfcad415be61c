// Children started through the one starter end with the process that started them, and get
// the environment, folder and descriptors asked for.
#include "testprograms/ChildProcess.h"
#include "testprograms/PythonPeer.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A peer that listens on an ephemeral port of 127.0.0.1, prints it and waits to be ended.
const char kPeerScript[] =
    "import socket, time\n"
    "s = socket.socket()\n"
    "s.bind(('127.0.0.1', 0))\n"
    "s.listen()\n"
    "print(s.getsockname()[1], flush=True)\n"
    "time.sleep(600)\n";

class ChildProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    m_folder = fs::path(::testing::TempDir()) / ("kestra-childprocess-" + std::to_string(::getpid()));
    fs::create_directories(m_folder);
    std::ofstream(m_folder / "peer.py") << kPeerScript;
  }
  void TearDown() override {
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    std::error_code ignored;
    fs::remove_all(m_folder, ignored);
  }

  // Runs `start` in a child of the test (the peer's parent), which reports the peer's pid and
  // waits; then kills that child with SIGKILL. True when the peer ends within 20 s. The test is
  // the sub-reaper of its descendants, so the orphaned peer becomes its child and is reaped here.
  ::testing::AssertionResult PeerEndsWithItsParent(const std::function<pid_t()>& start) {
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) return ::testing::AssertionFailure() << "no sub-reaper";
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return ::testing::AssertionFailure() << "no pipe";
    const pid_t test = ::getpid();
    const pid_t parent = ::fork();
    if (parent == 0) {
      testprograms::DieWithParent(test);
      pid_t peer = -1;
      try {
        peer = start();
      } catch (...) {
      }
      [[maybe_unused]] const ssize_t n = ::write(report[1], &peer, sizeof peer);
      for (;;) ::pause();
    }
    ::close(report[1]);
    pid_t peer = -1;
    const bool reported = parent > 0 && ::read(report[0], &peer, sizeof peer) == sizeof peer;
    ::close(report[0]);
    if (parent > 0) {
      ::kill(parent, SIGKILL);
      ::waitpid(parent, nullptr, 0);
    }
    if (!reported || peer <= 0) return ::testing::AssertionFailure() << "the peer did not start";
    const auto until = std::chrono::steady_clock::now() + 20s;
    int status = 0;
    for (;;) {
      const pid_t done = ::waitpid(peer, &status, WNOHANG);
      if (done == peer) break;
      if (done < 0 || std::chrono::steady_clock::now() > until) {
        ::kill(peer, SIGKILL);
        ::waitpid(peer, nullptr, 0);
        return ::testing::AssertionFailure() << "the peer outlived its parent";
      }
      std::this_thread::sleep_for(10ms);
    }
    if (!WIFSIGNALED(status) || WTERMSIG(status) != SIGKILL)
      return ::testing::AssertionFailure() << "the peer ended otherwise (status " << status << ")";
    return ::testing::AssertionSuccess();
  }

  fs::path m_folder;
};

TEST_F(ChildProcess, PeersEndWhenTheProcessThatStartedThemIsKilled) {
  const std::string script = (m_folder / "peer.py").string();
  // The Python peer of the tests (fake camera, fake ONVIF device...), and any program started
  // through the starter.
  EXPECT_TRUE(PeerEndsWithItsParent([&] {
    // Released, not stopped: the peer must end by its parent's death alone.
    auto* peer = new testprograms::CPythonPeer("test peer", script, {});
    return peer->Pid();
  }));
  EXPECT_TRUE(PeerEndsWithItsParent([] { return testprograms::StartChild(testprograms::ChildSpec("/bin/sleep", {"sleep", "600"})); }));
}

TEST_F(ChildProcess, ChildGetsItsEnvironmentFolderAndDescriptors) {
  const fs::path out = m_folder / "out.txt";
  ::setenv("KESTRA_CHILD_KEPT", "kept", 1);
  ::setenv("KESTRA_CHILD_SET", "parent", 1);
  testprograms::ChildSpec spec("/bin/sh", {"sh", "-c", "echo \"$KESTRA_CHILD_KEPT $KESTRA_CHILD_SET\"; pwd; cat"});
  spec.environment = {"KESTRA_CHILD_SET=child"};
  spec.directory = m_folder.string();
  spec.descriptors = {testprograms::ChildSpec::Open((m_folder / "peer.py").string(), O_RDONLY, 0),
                      testprograms::ChildSpec::Open(out.string(), O_WRONLY | O_CREAT | O_TRUNC, 1)};
  const pid_t child = testprograms::StartChild(spec);
  ::unsetenv("KESTRA_CHILD_KEPT");
  ::unsetenv("KESTRA_CHILD_SET");
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  std::ifstream in(out);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "kept child\n" + fs::canonical(m_folder).string() + "\n" + kPeerScript);

  // A file that cannot be opened and a program that cannot be run end the child, told apart.
  spec.descriptors = {testprograms::ChildSpec::Open((m_folder / "no" / "such").string(), O_RDONLY, 0)};
  const pid_t unopened = testprograms::StartChild(spec);
  ASSERT_EQ(::waitpid(unopened, &status, 0), unopened);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 126) << status;
  const pid_t missing = testprograms::StartChild(testprograms::ChildSpec((m_folder / "no-such-program").string()));
  ASSERT_EQ(::waitpid(missing, &status, 0), missing);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 127) << status;
}

}  // namespace
