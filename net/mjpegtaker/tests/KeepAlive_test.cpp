// The keep-alive thread of a stream: when it sends, with a clock the test moves, and how fast
// Close ends it.
#include "fakecamera/FakeCamera.h"
#include "mjpegtaker/MotionJpegThreadImpl.h"
#include "platform/tick.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace KestraLib;
using namespace fakecamera;
using namespace std::chrono_literals;

std::size_t Count(const CFakeCamera& camera, const std::string& path) {
  std::size_t n = 0;
  for (const std::string& request : camera.Requests())
    if (request.rfind("GET " + path + " ", 0) == 0) ++n;
  return n;
}

struct CKeepAliveFixture {
  explicit CKeepAliveFixture(int port, int interval)
      : impl(CNetworkConfig(L"127.0.0.1", port, L"u", L"p"), CMotionConfig(L"JPEG", L"Http"), nullptr) {
    impl.m_strKeepAlive = "/keepalive";
    impl.m_nKeepAliveInterval = interval;
    impl.m_keepAliveClock = [this] {
      const std::uint64_t value = now.load();
      ++reads;
      return value;
    };
  }
  // Waits until the thread has read the clock `count` more times than `since`; of the reads
  // counted after a change of `now`, the second and later saw it. False after 20 s.
  bool WaitForReads(int since, int count) const {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (reads.load() < since + count) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }
  std::atomic<std::uint64_t> now{1000000};
  std::atomic<int> reads{0};
  CMotionJpegThread::Impl impl;
};

TEST(KeepAlive, FirstCommandAfterMoreThanTheInterval) {
  CFakeCamera camera({{"/keepalive", {Send("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"), Close()}}});
  CKeepAliveFixture f(camera.Port(), 30);
  f.impl.StartKeepAlive();
  ASSERT_TRUE(f.WaitForReads(0, 1));  // the thread has taken its start time
  f.now += 30999;  // 30 whole seconds: not more than the interval
  // Three more reads: the second began after the change; a command sent on it would have been
  // answered before the third.
  ASSERT_TRUE(f.WaitForReads(f.reads.load(), 3));
  EXPECT_EQ(Count(camera, "/keepalive"), 0u);
  f.now += 1;  // 31 seconds
  ASSERT_TRUE(camera.WaitForRequests(1, 20s));
  EXPECT_EQ(Count(camera, "/keepalive"), 1u);
  EXPECT_NE(camera.Requests()[0].find("Authorization: Basic dTpw\r\n"), std::string::npos);
  f.impl.Close();
}

TEST(KeepAlive, NoCommandWithoutAnInterval) {
  CFakeCamera camera({{"/keepalive", {Send("HTTP/1.1 200 OK\r\n\r\n"), Close()}}});
  for (int interval : {-1, 0}) {
    CKeepAliveFixture f(camera.Port(), interval);
    f.impl.StartKeepAlive();
    f.now += 1000000;
    ASSERT_TRUE(f.WaitForReads(f.reads.load(), 3));  // looked at the clock since the change
    f.impl.Close();
  }
  EXPECT_EQ(Count(camera, "/keepalive"), 0u);
}

TEST(KeepAlive, CloseEndsAWaitingThreadAtOnce) {
  CFakeCamera camera({Close()});
  CKeepAliveFixture f(camera.Port(), 30);
  f.impl.StartKeepAlive();
  ASSERT_TRUE(f.WaitForReads(0, 2));  // the thread has begun its 500 ms pause
  const auto start = platform::GetTickCount64();
  f.impl.Close();
  // A close that did not wake the thread would wait out the pause; the bound leaves a loaded
  // sanitizer run room.
  EXPECT_LT(platform::GetTickCount64() - start, 400u);
}

TEST(KeepAlive, CloseRightAfterStart) {
  CKeepAliveFixture f(1, 30);
  for (int i = 0; i < 1000; ++i) {
    f.impl.StartKeepAlive();
    f.impl.Close();
  }
}

}  // namespace
