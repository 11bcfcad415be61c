// Posted messages from worker threads to a window on the UI thread.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/ui/PostedMessages.h"

using platform::ui::CPostedMessages;
using platform::ui::CWindowHandle;
using platform::ui::Message;
using platform::ui::WM_APP;
using platform::ui::WM_USER;

namespace {

// Runs the UI thread's event loop until the condition holds or five seconds pass.
template <class Condition>
bool PumpUntil(Condition done) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  // Asked once more, so that a condition met in the last pass still counts when the time has run
  // out.
  return done();
}

// Notes each message and the thread that handled it, index by index. The vectors are declared
// before messages, so they are destroyed after the pump whose handler writes to them. The handler
// holds this, so a receiver must stay where it was made.
struct CReceiver {
  std::vector<Message> received;
  std::vector<std::thread::id> threads;
  CPostedMessages messages{[this](const Message& m) {
    received.push_back(m);
    threads.push_back(std::this_thread::get_id());
  }};
};

}  // namespace

TEST(PostedMessages, FromWorkerThreadsInPostingOrderOnTheUiThread) {
  CReceiver window;
  const CWindowHandle handle = window.messages.Handle();
  constexpr int kThreads = 4, kEach = 200;
  {
    // The jthreads join at the end of this block, so all 800 posts are queued before the UI thread
    // runs its loop.
    std::vector<std::jthread> workers;
    for (int t = 0; t < kThreads; ++t)
      workers.emplace_back([handle, t] {
        for (int i = 0; i < kEach; ++i)
          ASSERT_TRUE(handle.Post(WM_APP + 1 + t, static_cast<std::uintptr_t>(i), -i));
      });
  }
  ASSERT_TRUE(PumpUntil([&] { return window.received.size() == kThreads * kEach; }));
  // The workers interleave freely, so only the order within one thread is fixed: the number tells
  // the thread, wParam its running index, and next[t] is the index expected from thread t.
  std::vector<int> next(kThreads, 0);
  for (std::size_t k = 0; k < window.received.size(); ++k) {
    const Message& m = window.received[k];
    const int t = static_cast<int>(m.number - WM_APP - 1);
    ASSERT_GE(t, 0);
    ASSERT_LT(t, kThreads);
    EXPECT_EQ(m.wParam, static_cast<std::uintptr_t>(next[t])) << "each thread's messages in order";
    EXPECT_EQ(m.lParam, -next[t]);
    ++next[t];
    EXPECT_EQ(window.threads[k], std::this_thread::get_id());
  }
}

TEST(PostedMessages, RemovalAtOrAboveANumber) {
  CReceiver window;
  const CWindowHandle handle = window.messages.Handle();
  for (unsigned n : {WM_USER + 1, WM_APP + 5, WM_USER + 7, WM_APP + 1, WM_APP, WM_APP - 1})
    ASSERT_TRUE(handle.Post(n, n));
  // Of the six, WM_APP + 5 and WM_APP + 1 reach the limit; WM_APP itself is below it and stays.
  // The second call finds nothing left.
  EXPECT_EQ(handle.RemoveFrom(WM_APP + 1), 2u);
  EXPECT_EQ(handle.RemoveFrom(WM_APP + 1), 0u);
  ASSERT_TRUE(PumpUntil([&] { return window.received.size() == 4; }));
  // The wait ends at the fourth message; one more pass lets a surplus one arrive before the lists
  // are compared.
  QCoreApplication::processEvents();
  std::vector<unsigned> numbers;
  for (const auto& m : window.received) numbers.push_back(m.number);
  EXPECT_EQ(numbers, (std::vector<unsigned>{WM_USER + 1, WM_USER + 7, WM_APP, WM_APP - 1}));
}

TEST(PostedMessages, ADestroyedWindowGetsNothing) {
  CWindowHandle handle;
  EXPECT_FALSE(handle.Post(WM_APP));
  std::atomic<int> delivered{0};
  {
    CPostedMessages messages([&](const Message&) { ++delivered; });
    handle = messages.Handle();
    EXPECT_TRUE(handle.IsWindow());
    ASSERT_TRUE(handle.Post(WM_APP + 3));  // queued, never handled
  }
  EXPECT_FALSE(handle.IsWindow());
  // Posts from a worker racing the window's end, then after it.
  std::jthread worker([handle] {
    for (int i = 0; i < 1000; ++i) EXPECT_FALSE(handle.Post(WM_APP + 4));
  });
  worker.join();
  QCoreApplication::processEvents();
  EXPECT_EQ(delivered.load(), 0);
  // The window's end emptied the queue and later posts were refused, so even a limit of 0, which
  // matches every number, removes nothing.
  EXPECT_EQ(handle.RemoveFrom(0), 0u);
}

TEST(PostedMessages, WindowEndingWhileAWorkerPosts) {
  for (int round = 0; round < 20; ++round) {
    std::atomic<int> delivered{0};
    auto window = std::make_unique<CPostedMessages>([&](const Message&) { ++delivered; });
    const CWindowHandle handle = window->Handle();
    std::atomic<bool> stop{false};
    std::jthread worker([&, handle] {
      while (!stop) handle.Post(WM_APP + 9);
    });
    // Waiting for a first delivery makes it likely that the worker is in the middle of posting
    // when the window ends.
    PumpUntil([&] { return delivered > 0; });
    window.reset();
    stop = true;
    worker.join();
    // The handler runs on this thread, inside processEvents, so the count can only change in the
    // next call.
    const int seen = delivered;
    QCoreApplication::processEvents();
    EXPECT_EQ(delivered.load(), seen) << "nothing after the window is gone";
  }
}
