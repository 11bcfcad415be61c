// An audio sender whose send thread "sends" queued blocks by counting them into the probe:
// calls per block, units per byte. It reports start, enable, connect and work, and once stopped
// cleanup, disable and stop. Parameter: "Probe".
#include "KestraLib/CriticalSection.h"
#include "KestraLib/HostConfig.h"
#include "KestraLib/NetworkConfig.h"
#include "KestraLib/PluginExports.h"
#include "KestraLib/Sender.h"
#include "TestModule.h"

#include <deque>

namespace {

using namespace KestraLib;

class CSendThread final : public IAudioOutThread {
 public:
  CSendThread(INetworkThreadCallback* callback, KestraTest::CProbe* probe)
      : m_worker(*this), m_callback(callback), m_probe(probe) {
    // Started in the body, not in the initializer list: m_worker is constructed first, and its
    // thread uses the lock and queue declared after it.
    m_worker.Start();
  }
  ~CSendThread() override {
    m_worker.RequestStop();
    // Members are destroyed in reverse order, so the queue and lock go before m_worker. Waiting
    // for the worker's own destructor to join would be too late.
    m_worker.BlockWhileRunning(INFINITE);
  }

  void RequestStop() override { m_worker.RequestStop(); }
  bool IsRequiredStop() const override { return m_worker.IsRequiredStop(); }
  void BlockWhileRunning(DWORD milliseconds) override { m_worker.BlockWhileRunning(milliseconds); }
  bool IsRunning() const override { return m_worker.IsRunning(); }

  // Takes ownership and ignores null. A block put after the last SendQueued stays uncounted and is
  // freed with this object.
  void PutAudio(std::unique_ptr<CBlockHandle> audio) override {
    if (!audio) return;
    CCriticalSectionLock lock(m_lock);
    m_queue.push_back(std::move(audio));
  }

 private:
  class CWorker final : public CWorkerThread {
   public:
    explicit CWorker(CSendThread& owner) : m_owner(owner) {}
    ~CWorker() override { StopAndJoin(); }
    using CWorkerThread::WaitStopOrTimeout;

   protected:
    void ThreadMain() override { m_owner.Run(); }

   private:
    CSendThread& m_owner;
  };

  // Runs on the worker's thread. Each group of reports shares one time stamp: start for the four
  // before the loop, end for the three after it.
  void Run() {
    INetworkThreadCallback& cb = *m_callback;
    const CTimeStamp start;
    cb.OnAfterThreadStart(start);
    cb.OnEnterEnable(start);
    cb.OnEnterConnect(start);
    cb.OnEnterWork(start);
    while (!m_worker.IsRequiredStop()) {
      SendQueued();
      m_worker.WaitStopOrTimeout(2);
    }
    // One more pass picks up blocks queued between the loop's last pass and the stop request.
    SendQueued();
    const CTimeStamp end;
    cb.OnEnterCleanup(end);
    cb.OnEnterDisable(end);
    cb.OnBeforeThreadStop(end, nullptr);
  }

  void SendQueued() {
    std::deque<std::unique_ptr<CBlockHandle>> sending;
    {
      CCriticalSectionLock lock(m_lock);
      // Swapping empties the queue in one short step, so PutAudio never waits for the counting,
      // and blocks keep their order.
      sending.swap(m_queue);
    }
    for (const auto& block : sending) {
      // Without a probe the blocks are still taken off the queue and freed when sending goes out
      // of scope.
      if (!m_probe) continue;
      ++m_probe->calls;
      // A handle without a block counts as a call of 0 bytes.
      m_probe->units += block->GetBlock() ? int(block->GetBlock()->GetSize()) : 0;
    }
  }

  CWorker m_worker;
  INetworkThreadCallback* m_callback;
  KestraTest::CProbe* m_probe;
  CCriticalSection m_lock;
  std::deque<std::unique_ptr<CBlockHandle>> m_queue;
};

class CTestSender final : public IBinarySender {
 public:
  ~CTestSender() override {
    if (m_probe) ++m_probe->deleted;
  }
  void Initialize(const ParameterMap& parameters, const CNetworkConfig& network,
                  const CAudioOutConfig& audioOut) override {
    m_probe = KestraTest::ProbeFrom(parameters);
    if (m_probe) ++m_probe->initialized;
    m_network = network;
    m_audioOut = audioOut;
  }
  void StartAudioOutThread(std::unique_ptr<IAudioOutThread>& thread,
                           INetworkThreadCallback* callback) override {
    // The thread gets the callback and the probe but no reference to this sender; both must
    // outlive the thread.
    thread = std::make_unique<CSendThread>(callback, m_probe);
  }

 private:
  KestraTest::CProbe* m_probe = nullptr;
  CNetworkConfig m_network;
  CAudioOutConfig m_audioOut;
};

}  // namespace

KESTRA_DEFINE_PLUGIN_EXPORTS(BinarySender, CTestSender)
