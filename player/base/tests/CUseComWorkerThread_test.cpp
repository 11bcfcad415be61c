// The COM worker: clients registered through the stub run only on a thread inside COM, the
// failure of COM's start-up, direct handles, replaced clients and the shut-down.
#include "base/CUseComWorkerThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Records whether COM was already joined on the thread of each call.
class CComProbe : public ATL::IWorkerThreadClient {
 public:
  HRESULT Execute(platform::DWORD_PTR, platform::HANDLE) override {
    // A thread inside COM answers S_FALSE to a further join.
    const HRESULT join = CoInitialize(nullptr);
    if (SUCCEEDED(join)) CoUninitialize();
    insideCom = join == S_FALSE;
    ++calls;
    return S_OK;
  }
  HRESULT CloseHandle(platform::HANDLE) override {
    ++closes;
    return S_OK;
  }
  bool WaitCalls(int count) const {
    for (int i = 0; i < 5000 && calls < count; ++i) std::this_thread::sleep_for(1ms);
    return calls >= count;
  }
  std::atomic<int> calls{0}, closes{0};
  std::atomic<bool> insideCom{false};
};

TEST(UseComWorkerThread, ClientsThroughTheStubRunInsideCom) {
  for (const bool multithreaded : {false, true}) {
    HWL::CUseComWorkerThread worker;
    ASSERT_EQ(worker.Initialize(multithreaded), S_OK);
    EXPECT_EQ(worker.GetStab().GetComResult(), S_OK);
    platform::CEvent event(false, false);
    CComProbe client;
    ASSERT_EQ(worker.AddHandle(&event, &client, 0, 1), S_OK);
    event.Set();
    ASSERT_TRUE(client.WaitCalls(1));
    EXPECT_TRUE(client.insideCom);
    // Removal reaches the client's CloseHandle through the stub.
    ASSERT_EQ(worker.RemoveHandle(&event), S_OK);
    EXPECT_EQ(client.closes.load(), 1);
    EXPECT_EQ(worker.Shutdown(10000), S_OK);
    EXPECT_EQ(worker.GetStab().GetComResult(), E_FAIL);  // COM left again
  }
}

TEST(UseComWorkerThread, FailedComStartIsReportedAndOnlyDirectHandlesAreServed) {
  HWL::CUseComWorkerThread worker;
  platform::FailNextCoInitializeForTest(E_OUTOFMEMORY);
  EXPECT_EQ(worker.Initialize(false), E_OUTOFMEMORY);
  platform::CEvent viaStub(false, false), direct(false, false);
  CComProbe stubClient, directClient;
  ASSERT_EQ(worker.AddHandle(&viaStub, &stubClient, 0, 1), S_OK);
  ASSERT_EQ(worker.AddHandle(&direct, &directClient, 0, 0), S_OK);
  viaStub.Set();
  direct.Set();
  ASSERT_TRUE(directClient.WaitCalls(1));
  EXPECT_FALSE(directClient.insideCom);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(stubClient.calls.load(), 0);
  // No leave without a join: the failed result stays as the handshake left it.
  worker.Shutdown(10000);
  EXPECT_EQ(worker.GetStab().GetComResult(), E_OUTOFMEMORY);
  EXPECT_EQ(stubClient.closes.load(), 1);
  EXPECT_EQ(directClient.closes.load(), 1);
}

TEST(UseComWorkerThread, ShutdownWithoutInitializeAndASecondClientForAHandle) {
  {
    HWL::CUseComWorkerThread idle;
    EXPECT_EQ(idle.Shutdown(100), S_OK);
    EXPECT_EQ(idle.GetStab().GetComResult(), E_FAIL);
  }
  HWL::CUseComWorkerThread worker;
  ASSERT_EQ(worker.Initialize(false), S_OK);
  platform::CEvent event(false, false);
  CComProbe first, second;
  ASSERT_EQ(worker.AddHandle(&event, &first, 0, 1), S_OK);
  ASSERT_EQ(worker.AddHandle(&event, &second, 0, 1), S_OK);
  event.Set();
  ASSERT_TRUE(second.WaitCalls(1));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(first.calls.load(), 0);
  worker.Shutdown(10000);  // before the event and the clients go
}

TEST(UseComWorkerThread, ShutsDownWhileSuspendedAndOnDestruction) {
  platform::CEvent event(false, false);
  CComProbe client;
  {
    HWL::CUseComWorkerThread worker;
    ASSERT_EQ(worker.Initialize(false), S_OK);
    ASSERT_EQ(worker.AddHandle(&event, &client, 0, 1), S_OK);
    worker.Suspend();
    event.Set();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(client.calls.load(), 0);
  }  // the destructor leaves COM and joins although the gate was closed
  EXPECT_EQ(client.closes.load(), 1);
}

}  // namespace
