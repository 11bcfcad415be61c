// The client-port search and the machine-wide bind lock, across threads and processes. The
// tests on fixed ports run in a network namespace of their own.
#include "RtpTestSupport.h"
#include "netns/NetNamespace.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

using namespace rtptest;

namespace {

// Binds a UDP socket to the port on any address (as the session does); -1 when it is taken.
int BindUdp(int port) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

TEST(RtpPorts, PairsStayInsideOddAndEvenRanges) {
  KESTRA_IN_OWN_NETNS();  // fixed ports that the parallel tests' own sockets could hold
  const struct {
    int start, end;
    bool none;
  } cases[] = {
      {47001, 47011, false}, {47000, 47010, false}, {47001, 47010, false}, {47000, 47001, false},
      {47001, 47002, true},  {47003, 47004, true},  {47000, 47000, true},  {47010, 47000, true},
  };
  for (const auto& c : cases) {
    for (int round = 0; round < 40; ++round) {
      const int p = FindFreeRtpPortPair(c.start, c.end);
      if (c.none) {
        EXPECT_EQ(p, -1) << c.start << "-" << c.end;
        continue;
      }
      ASSERT_NE(p, -1) << c.start << "-" << c.end;
      EXPECT_EQ(p % 2, 0);
      EXPECT_GE(p, c.start) << c.start << "-" << c.end;
      EXPECT_LE(p + 1, c.end) << c.start << "-" << c.end;
    }
  }
}

TEST(RtpPorts, TakenPortsAreSkippedAndTheCGeneratorIsLeftAlone) {
  KESTRA_IN_OWN_NETNS();  // fixed ports that the parallel tests' own sockets could hold
  auto hold = AcquireRtpBindLock();
  const int fd = BindUdp(47101);  // odd port of the first pair
  ASSERT_GE(fd, 0);
  std::srand(42);
  const int expected = std::rand();
  std::srand(42);
  for (int round = 0; round < 20; ++round) EXPECT_EQ(FindFreeRtpPortPair(47100, 47103), 47102);
  EXPECT_EQ(std::rand(), expected) << "the C library's generator was reseeded";
  EXPECT_FALSE(IsLocalPortFree(47101));
  ::close(fd);
  EXPECT_TRUE(IsLocalPortFree(47101));
  EXPECT_FALSE(IsLocalPortFree(0));
  EXPECT_FALSE(IsLocalPortFree(65536));
}

class BindLock : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* base = std::getenv("XDG_RUNTIME_DIR");
    std::string pattern = std::string(base ? base : "/tmp") + "/lock-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    m_folder = pattern;
    const char* old = std::getenv("KESTRA_LOCK_DIR");
    if (old) m_old = old;
    ::setenv("KESTRA_LOCK_DIR", m_folder.c_str(), 1);
  }
  void TearDown() override {
    if (m_old.empty())
      ::unsetenv("KESTRA_LOCK_DIR");
    else
      ::setenv("KESTRA_LOCK_DIR", m_old.c_str(), 1);
    std::error_code ec;
    std::filesystem::remove_all(m_folder, ec);
  }
  std::filesystem::path m_folder;
  std::string m_old;
};

// Rounds of lock, search and bind over a narrow range, each keeping the previous pair bound
// while it searches: without the lock two searchers soon choose the same free pair.
int BindRounds(int rounds, int start) {
  int previous[2] = {-1, -1};
  for (int round = 0; round < rounds; ++round) {
    int fds[2] = {-1, -1};
    {
      auto hold = AcquireRtpBindLock();
      if (!hold->IsHeld()) return 2;
      const int p = FindFreeRtpPortPair(start, start + 9);
      if (p < 0) return 3;
      fds[0] = BindUdp(p);
      fds[1] = BindUdp(p + 1);
      if (fds[0] < 0 || fds[1] < 0) return 1;  // a collision
    }
    for (int fd : previous)
      if (fd >= 0) ::close(fd);
    previous[0] = fds[0];
    previous[1] = fds[1];
  }
  for (int fd : previous)
    if (fd >= 0) ::close(fd);
  return 0;
}

TEST_F(BindLock, TwoProcessesOf500RoundsNeverCollide) {
  KESTRA_IN_OWN_NETNS();  // fixed ports that the parallel tests' own sockets could hold
  pid_t children[2];
  for (pid_t& child : children) {
    child = ::fork();
    if (child == 0) ::_exit(BindRounds(500, 47200));
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  }
  struct stat info {};
  ASSERT_EQ(::stat((m_folder / "KestraLib_RTPsocketbindMutex").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0666u);
}

TEST_F(BindLock, ThreadsOfOneProcessExcludeEachOther) {
  KESTRA_IN_OWN_NETNS();  // fixed ports that the parallel tests' own sockets could hold
  int results[2] = {-1, -1};
  std::thread a([&] { results[0] = BindRounds(200, 47300); });
  std::thread b([&] { results[1] = BindRounds(200, 47300); });
  a.join();
  b.join();
  EXPECT_EQ(results[0], 0);
  EXPECT_EQ(results[1], 0);
}

TEST_F(BindLock, KilledHolderFreesItAtOnce) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t test = ::getpid();
  const pid_t holder = ::fork();
  if (holder == 0) {
    testprograms::DieWithParent(test);  // it waits to be killed: never past the test
    auto hold = AcquireRtpBindLock();
    const char one = hold->IsHeld() ? '1' : '0';
    [[maybe_unused]] const ssize_t n = ::write(ready[1], &one, 1);
    for (;;) ::pause();
  }
  char got = 0;
  ASSERT_EQ(::read(ready[0], &got, 1), 1);
  EXPECT_EQ(got, '1');
  ::close(ready[0]);
  ::close(ready[1]);
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  const pid_t taker = ::fork();
  if (taker == 0) {
    ::alarm(10);
    auto hold = AcquireRtpBindLock();
    ::_exit(hold->IsHeld() ? 0 : 2);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(taker, &status, 0), taker);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

TEST_F(BindLock, SymbolicLinkIsNotFollowed) {
  std::filesystem::create_symlink(m_folder / "elsewhere", m_folder / "KestraLib_RTPsocketbindMutex");
  auto hold = AcquireRtpBindLock();
  EXPECT_FALSE(hold->IsHeld());
  EXPECT_FALSE(std::filesystem::exists(m_folder / "elsewhere"));
}

}  // namespace
