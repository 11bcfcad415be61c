// The handle-waiting worker: dispatch on its own thread, the wait's object limit, removal that
// waits for a running call, periodic timers, the suspend gate and a shut-down that joins.
#include "platform/worker_thread.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Counts its calls and the thread and parameter of the last one.
class CCountingClient : public ATL::IWorkerThreadClient {
 public:
  HRESULT Execute(platform::DWORD_PTR parameter, platform::HANDLE object) override {
    lastThread = static_cast<DWORD>(::syscall(SYS_gettid));
    lastParameter = parameter;
    lastObject = object;
    lastTime = Clock::now().time_since_epoch().count();
    ++started;
    if (hold) std::this_thread::sleep_for(hold.load() * 1ms);
    ++calls;
    return S_OK;
  }
  HRESULT CloseHandle(platform::HANDLE object) override {
    closed = object;
    ++closes;
    return S_OK;
  }
  // The waits end at the count; their limit only stops a broken run.
  bool WaitCalls(int count, std::chrono::milliseconds limit = 20s) const {
    const auto end = Clock::now() + limit;
    while (calls < count && Clock::now() < end) std::this_thread::sleep_for(1ms);
    return calls >= count;
  }
  bool WaitStarted(int count, std::chrono::milliseconds limit = 20s) const {
    const auto end = Clock::now() + limit;
    while (started < count && Clock::now() < end) std::this_thread::sleep_for(1ms);
    return started >= count;
  }

  std::atomic<int> calls{0}, started{0}, closes{0}, hold{0};
  std::atomic<DWORD> lastThread{0};
  std::atomic<platform::DWORD_PTR> lastParameter{0};
  std::atomic<platform::HANDLE> lastObject{nullptr}, closed{nullptr};
  std::atomic<Clock::rep> lastTime{0};
};

TEST(WorkerThread, ServesASignalledHandleOnItsOwnThreadWithTheParameter) {
  ATL::CWorkerThread worker;
  ASSERT_EQ(worker.Initialize(), S_OK);
  EXPECT_EQ(worker.Initialize(), E_UNEXPECTED);
  ASSERT_NE(worker.GetThreadId(), 0u);
  platform::CEvent event(false, false);
  CCountingClient client;
  ASSERT_EQ(worker.AddHandle(&event, &client, 42), S_OK);
  for (int i = 1; i <= 3; ++i) {
    event.Set();
    ASSERT_TRUE(client.WaitCalls(i));
  }
  EXPECT_EQ(client.lastThread.load(), worker.GetThreadId());
  EXPECT_NE(client.lastThread.load(), static_cast<DWORD>(::syscall(SYS_gettid)));
  EXPECT_EQ(client.lastParameter.load(), 42u);
  EXPECT_EQ(client.lastObject.load(), &event);
  // Registering again replaces client and parameter; it takes no second place.
  CCountingClient other;
  ASSERT_EQ(worker.AddHandle(&event, &other, 7), S_OK);
  event.Set();
  ASSERT_TRUE(other.WaitCalls(1));
  EXPECT_EQ(other.lastParameter.load(), 7u);
  EXPECT_EQ(client.calls.load(), 3);
  EXPECT_EQ(worker.Shutdown(1000), S_OK);
  EXPECT_EQ(other.closed.load(), &event);
  EXPECT_EQ(worker.GetThreadHandle(), nullptr);
  EXPECT_EQ(worker.GetThreadId(), 0u);
}

TEST(WorkerThread, WaitsOnAtMostTheSystemLimitOfObjectsItsOwnIncluded) {
  ATL::CWorkerThread worker;
  ASSERT_EQ(worker.Initialize(), S_OK);
  std::vector<std::unique_ptr<platform::CEvent>> events;
  CCountingClient client;
  for (DWORD i = 0; i + 1 < platform::MAXIMUM_WAIT_OBJECTS; ++i) {
    events.push_back(std::make_unique<platform::CEvent>(false, false));
    ASSERT_EQ(worker.AddHandle(events.back().get(), &client, i), S_OK) << i;
  }
  platform::CEvent extra(false, false);
  EXPECT_EQ(worker.AddHandle(&extra, &client, 0), E_FAIL);
  EXPECT_EQ(worker.AddHandle(nullptr, &client, 0), E_INVALIDARG);
  EXPECT_EQ(worker.AddHandle(&extra, nullptr, 0), E_INVALIDARG);
  // The last of them is served like the first.
  events.back()->Set();
  ASSERT_TRUE(client.WaitCalls(1));
  EXPECT_EQ(client.lastParameter.load(), platform::MAXIMUM_WAIT_OBJECTS - 2);
  // A place freed is a place again.
  ASSERT_EQ(worker.RemoveHandle(events.front().get()), S_OK);
  EXPECT_EQ(worker.AddHandle(&extra, &client, 0), S_OK);
  worker.Shutdown();
  EXPECT_EQ(client.closes.load(), static_cast<int>(platform::MAXIMUM_WAIT_OBJECTS));
}

TEST(WorkerThread, RemovedHandlesAreClosedAndNoLongerServed) {
  ATL::CWorkerThread worker;
  ASSERT_EQ(worker.Initialize(), S_OK);
  auto event = std::make_unique<platform::CEvent>(false, false);
  CCountingClient client;
  ASSERT_EQ(worker.AddHandle(event.get(), &client, 1), S_OK);
  ASSERT_EQ(worker.RemoveHandle(event.get()), S_OK);
  EXPECT_EQ(client.closed.load(), event.get());
  EXPECT_EQ(worker.RemoveHandle(event.get()), E_FAIL);
  event->Set();
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(client.calls.load(), 0);
  // Once RemoveHandle has returned the object may go at once.
  event.reset();
  worker.Shutdown();
  EXPECT_EQ(client.closes.load(), 1);
}

TEST(WorkerThread, RemovalWaitsForTheRunningCallOfItsClient) {
  ATL::CWorkerThread worker;
  ASSERT_EQ(worker.Initialize(), S_OK);
  platform::CEvent event(false, false);
  CCountingClient client;
  client.hold = 300;
  ASSERT_EQ(worker.AddHandle(&event, &client, 0), S_OK);
  event.Set();
  ASSERT_TRUE(client.WaitStarted(1));  // the call is under way
  ASSERT_EQ(worker.RemoveHandle(&event), S_OK);
  EXPECT_EQ(client.calls.load(), 1);
  worker.Shutdown();
}

TEST(WorkerThread, AFiveSecondTimerFiresAtItsDueTimeAndThenPeriodically) {
  ATL::CWorkerThread worker;
  ASSERT_EQ(worker.Initialize(), S_OK);
  CCountingClient slow, fast;
  platform::HANDLE slowTimer = nullptr, fastTimer = nullptr;
  EXPECT_EQ(worker.AddTimer(0, &slow, 0, &slowTimer), E_INVALIDARG);
  const auto start = Clock::now();
  ASSERT_EQ(worker.AddTimer(5000, &slow, 5, &slowTimer), S_OK);
  ASSERT_EQ(worker.AddTimer(20, &fast, 6, &fastTimer), S_OK);
  ASSERT_NE(slowTimer, nullptr);
  ASSERT_TRUE(slow.WaitCalls(1, 7s));
  const auto fired = std::chrono::duration_cast<std::chrono::milliseconds>(
      Clock::duration(slow.lastTime.load()) - start.time_since_epoch());
  EXPECT_GE(fired.count(), 5000);
  EXPECT_LE(fired.count(), 6000);  // at its due time, not a period or more late; room for a loaded machine
  EXPECT_EQ(slow.lastObject.load(), slowTimer);
  EXPECT_EQ(slow.lastParameter.load(), 5u);
  // The short timer kept its period meanwhile: at most 250 calls in those five seconds (late
  // periods are not made up, so a loaded machine gives fewer).
  EXPECT_GE(fast.calls.load(), 50);
  EXPECT_LE(fast.calls.load(), 252);
  ASSERT_EQ(worker.RemoveHandle(fastTimer), S_OK);
  EXPECT_EQ(fast.closed.load(), fastTimer);
  const int after = fast.calls.load();
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(fast.calls.load(), after);
  worker.Shutdown();
  EXPECT_EQ(slow.closed.load(), slowTimer);
}

TEST(WorkerThread, HandlesSignalledWhileSuspendedAreServedAfterResume) {
  ATL::CWorkerThread worker;
  ASSERT_EQ(worker.Initialize(), S_OK);
  platform::CEvent first(false, false), second(false, false);
  CCountingClient a, b;
  ASSERT_EQ(worker.AddHandle(&first, &a, 0), S_OK);
  ASSERT_EQ(worker.AddHandle(&second, &b, 0), S_OK);
  EXPECT_EQ(worker.Suspend(), 0u);
  EXPECT_EQ(worker.Suspend(), 1u);
  first.Set();
  second.Set();
  std::this_thread::sleep_for(150ms);
  EXPECT_EQ(a.calls.load() + b.calls.load(), 0);
  EXPECT_EQ(worker.Resume(), 2u);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(a.calls.load() + b.calls.load(), 0);  // still suspended once
  EXPECT_EQ(worker.Resume(), 1u);
  EXPECT_TRUE(a.WaitCalls(1));
  EXPECT_TRUE(b.WaitCalls(1));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(a.calls.load(), 1);
  EXPECT_EQ(b.calls.load(), 1);
  EXPECT_EQ(worker.Resume(), 0u);
  // A suspended worker still shuts down.
  worker.Suspend();
  EXPECT_EQ(worker.Shutdown(1000), S_OK);
}

TEST(WorkerThread, ShutdownAsksWaitsAndThenJoinsAClientThatTakesLonger) {
  ATL::CWorkerThread worker;
  ASSERT_EQ(worker.Initialize(), S_OK);
  platform::CEvent event(false, false);
  CCountingClient client;
  client.hold = 1500;
  ASSERT_EQ(worker.AddHandle(&event, &client, 0), S_OK);
  event.Set();
  ASSERT_TRUE(client.WaitStarted(1));
  const auto start = Clock::now();
  EXPECT_EQ(worker.Shutdown(20), S_FALSE);
  EXPECT_GE(Clock::now() - start, 500ms);  // joined: the call had ended
  EXPECT_EQ(client.calls.load(), 1);
  EXPECT_EQ(client.closes.load(), 1);
  EXPECT_EQ(worker.Shutdown(20), S_OK);  // nothing runs any more
  // The worker can be started again.
  ASSERT_EQ(worker.Initialize(), S_OK);
  ASSERT_EQ(worker.AddHandle(&event, &client, 0), S_OK);
  client.hold = 0;
  event.Set();
  EXPECT_TRUE(client.WaitCalls(2));
  worker.Shutdown();  // before the event and the client go
}

TEST(WorkerThread, PriorityIsKeptAsAHint) {
  ATL::CWorkerThread worker;
  EXPECT_FALSE(worker.SetThreadPriority(platform::THREAD_PRIORITY_BELOW_NORMAL));
  ASSERT_EQ(worker.Initialize(), S_OK);
  EXPECT_TRUE(worker.SetThreadPriority(platform::THREAD_PRIORITY_BELOW_NORMAL));
  EXPECT_EQ(worker.GetThreadPriority(), platform::THREAD_PRIORITY_BELOW_NORMAL);
}

}  // namespace
