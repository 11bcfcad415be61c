/*
 * Keeps a motion-and-audio stream going over an inner taker by running one inner session after
 * another on a worker thread. Adapters stand between the inner thread and the two clients: they
 * record errors and events and wake the worker through a shared signal. The worker watches the
 * session, stops it, and then decides from the recorded errors whether to end both media or to
 * report a sleep, wait for the interval and start a new session. The client's stop and enable
 * requests reach the current inner thread through a holder guarded by a mutex. Construction starts
 * the worker, and destruction stops it and waits.
 */
#include "MotionAudioThread.h"

#include "KestraLib/Exception.h"
#include "KestraLib/ThrowSite.h"
#include "KestraLib/TimeStamp.h"
#include "platform/tick.h"

#include <mutex>

namespace LiveRetryOneSession {

using namespace KestraLib;
using LiveRetry::CAudioAdapter;
using LiveRetry::CMotionAdapter;

namespace {
constexpr CThrowSite kSite{"$Rev: 2412 $", "./MotionAudioThread.cpp"};
// How long, after the inner stream has ended, the worker waits for the media's last reports.
constexpr std::uint64_t kSessionEndWaitMs = 2000;
}  // namespace

struct CMotionAudioThread::Impl {
  using MyMotionCallback = CMotionAdapter;
  using MyAudioCallback = CAudioAdapter;

  class MyThread final : public CWorkerThread {
   public:
    explicit MyThread(CMotionAudioThread::Impl& impl) : m_impl(impl) {}
    // The worker must be joined here, while this class still exists, because ThreadMain is its
    // override and uses m_impl.
    ~MyThread() override { StopAndJoin(); }
    // The request is recorded before the signal is raised, so the woken worker finds it. Without
    // the signal the worker could sleep on for up to 500 ms.
    void RequestStop() override {
      CWorkerThread::RequestStop();
      m_impl.signal.Notify();
    }

   protected:
    void ThreadMain() override;

   private:
    CMotionAudioThread::Impl& m_impl;
  };

  Impl(IBinaryTakerLive* t, IMotionThreadCallback* m, bool mOn, IAudioThreadCallback* a, bool aOn,
       const CRetryConfig& r, const CNetworkConfig& n, LiveRetry::WallClock c)
      : taker(t), motionClient(m), audioClient(a), motionEnabled(mOn), audioEnabled(aOn), retry(r), network(n),
        clock(c), worker(*this) {}

  // The current session's inner thread, or null; the worker replaces it only under the lock.
  template <class F>
  void WithInner(F&& f) {
    std::lock_guard<std::mutex> lock(innerMutex);
    if (inner) f(*inner);
  }

  // Worker only: the holder changes only on the worker, so the pointer stays valid.
  void StopInner() noexcept {
    IMotionAudioThread* thread;
    {
      std::lock_guard<std::mutex> lock(innerMutex);
      thread = inner.get();
    }
    if (!thread) return;
    // Errors are dropped because this also runs inside catch handlers and the destructor, and one
    // leaving a noexcept function would end the process.
    try {
      thread->RequestStop();
      thread->BlockWhileRunning(INFINITE);
    } catch (...) {
    }
  }

  IBinaryTakerLive* const taker;
  IMotionThreadCallback* const motionClient;
  IAudioThreadCallback* const audioClient;
  const bool motionEnabled;
  const bool audioEnabled;
  std::mutex innerMutex;  // the holder, between the worker and the client's requests
  std::unique_ptr<IMotionAudioThread> inner;
  const CRetryConfig retry;
  const CNetworkConfig network;
  const LiveRetry::WallClock clock;
  LiveRetry::CPollSignal signal;
  MyThread worker;  // last: it goes first
};

namespace {

bool IsCameraError(const std::exception* error) {
  return dynamic_cast<const CException_CameraError*>(error) != nullptr;
}

}  // namespace

void CMotionAudioThread::Impl::MyThread::ThreadMain() {
  CMotionAudioThread::Impl& m = m_impl;
  // Declared outside the try blocks because the handlers at the end still need them. One pair
  // serves every session, with BeginRun called before each.
  std::unique_ptr<MyMotionCallback> motion;
  std::unique_ptr<MyAudioCallback> audio;
  try {
    motion = std::make_unique<MyMotionCallback>(m.motionClient, m.network, &m.signal, m.clock, true);
    audio = std::make_unique<MyAudioCallback>(m.audioClient, m.network, &m.signal, m.clock, true);
  } catch (const std::exception& error) {
    // Nothing has reached either client yet.
    for (INetworkThreadCallback* client : {static_cast<INetworkThreadCallback*>(m.motionClient),
                                           static_cast<INetworkThreadCallback*>(m.audioClient)}) {
      // The clients are called directly, as an adapter may not exist. Each gets a start before its
      // stop, so the pair stays complete.
      client->OnAfterThreadStart(CTimeStamp());
      client->OnBeforeThreadStop(CTimeStamp(), &error);
    }
    return;
  }
  bool motionFinished = false;
  bool audioFinished = false;
  const auto stopMotion = [&](const std::exception* error) {
    if (motionFinished) return;
    // Set before the call: if the client throws, the handler's stopBoth does not report the stop a
    // second time.
    motionFinished = true;
    m.motionClient->OnBeforeThreadStop(CTimeStamp(), error);
  };
  const auto stopAudio = [&](const std::exception* error) {
    if (audioFinished) return;
    audioFinished = true;
    m.audioClient->OnBeforeThreadStop(CTimeStamp(), error);
  };
  const auto stopBoth = [&](const std::exception* error) {
    stopMotion(error);
    stopAudio(error);
  };
  try {
    const int times = m.retry.GetTimes();
    // Any mode other than Unlimited is counted against Times.
    const bool limited = m.retry.GetMode() != CRetryConfig::RetryMode_Unlimited;
    for (;;) {
      motion->BeginRun();
      audio->BeginRun();
      {
        // The start runs without the lock, so client requests need not wait for it. A stop request
        // that finds the holder still empty is noticed through IsRequiredStop in the loop below.
        std::unique_ptr<IMotionAudioThread> fresh;
        m.taker->StartMotionAudioThread(fresh, motion.get(), m.motionEnabled, audio.get(), m.audioEnabled);
        std::lock_guard<std::mutex> lock(m.innerMutex);
        m.inner = std::move(fresh);
      }
      std::unique_ptr<std::exception> own;
      bool fatal = false;
      try {
        IMotionAudioThread* thread = m.inner.get();
        for (;;) {
          // Read before the conditions are checked, so an event that arrives between the checks
          // and the wait still ends the wait.
          const std::uint64_t seen = m.signal.Sequence();
          if (!thread || !thread->IsRunning()) break;
          // Only motion is watched for missing data. This camera error still allows a retry,
          // because the later camera test looks at the adapters' errors and not at own.
          if (motion->IsNoDataTooLong()) {
            own = std::make_unique<CException_CameraError>(kSite.revision, kSite.source, 603,
                                                           L"No received data long time");
            break;
          }
          if (motion->IsClockChanged() || audio->IsClockChanged()) {
            own = std::make_unique<CException_SystemTemporaryError>(kSite.revision, kSite.source, 612,
                                                                    L"LocalComputer clock is changed");
            fatal = true;
            break;
          }
          if (motion->HasLastError() || audio->HasLastError() || IsRequiredStop()) break;
          // A medium that was not enabled counts as ended, since no stop from it is needed.
          if ((!m.motionEnabled || motion->IsStopSeen()) && (!m.audioEnabled || audio->IsStopSeen())) break;
          // Woken by a stop request and by the media's stop, sleep, disable and clock events;
          // a silent end of the inner stream is seen within half a second.
          std::int64_t wait = 500;
          // A negative value sets no deadline. With 120 ms left the wait is 121 ms, just past the
          // limit; with 2000 ms left it stays 500.
          const std::int64_t left = motion->NoDataRemainingMs();
          if (left >= 0 && left + 1 < wait) wait = left + 1;
          m.signal.WaitFor(seen, std::chrono::milliseconds(wait));
        }
      } catch (...) {
        m.StopInner();
        throw;
      }
      m.StopInner();
      // The inner stream has ended: each enabled medium's last report is in, or is not coming
      // (a medium switched off ends with its disable). Bounded in any case.
      const std::uint64_t start = platform::GetTickCount64();
      for (;;) {
        const std::uint64_t seen = m.signal.Sequence();
        const auto pending = [](bool enabled, const LiveRetry::CRetryAdapterState& a) {
          return enabled && !a.IsStopSeen() && !a.IsDisableSeen();
        };
        if (!pending(m.motionEnabled, *motion) && !pending(m.audioEnabled, *audio)) break;
        if (IsRequiredStop()) break;
        const std::uint64_t spent = platform::GetTickCount64() - start;
        // Checked before the subtraction below, which is unsigned and would wrap. After 1500 ms
        // spent, the wait is at most 500 ms.
        if (spent >= kSessionEndWaitMs) break;
        m.signal.WaitFor(seen, std::chrono::milliseconds(kSessionEndWaitMs - spent));
      }
      // The clock may also change while the inner thread is being stopped. An error found earlier
      // is kept as the cause.
      if (!own && (motion->IsClockChanged() || audio->IsClockChanged())) {
        own = std::make_unique<CException_SystemTemporaryError>(kSite.revision, kSite.source, 654,
                                                                L"LocalComputer clock is changed");
        fatal = true;
      }
      // No error at all means a requested stop or a normal end: both clients are stopped without
      // an error and nothing is retried.
      if (!own && !motion->HasLastError() && !audio->HasLastError()) return stopBoth(nullptr);
      if (fatal) return stopBoth(own.get());
      // A camera error ends both media whatever the retry mode. If both media failed, only
      // motion's error decides; audio's is considered when motion has none.
      if (motion->HasLastError() && IsCameraError(motion->GetLastError())) return stopBoth(motion->GetLastError());
      if (!motion->HasLastError() && IsCameraError(audio->GetLastError())) return stopBoth(audio->GetLastError());
      // The worker's own error applies to both media. Otherwise a medium without an error has null
      // here and is told nothing about this failure.
      const std::exception* motionError = own ? own.get() : motion->GetLastError();
      const std::exception* audioError = own ? own.get() : audio->GetLastError();
      if (motionError) {
        // With Times 2, a failure count of 1 leads to a sleep and a count of 2 ends the medium.
        if (limited && std::int32_t(motion->GetFailureCount()) >= times) stopMotion(motionError);
        else m.motionClient->OnEnterSleep(CTimeStamp(), motionError);
      }
      if (audioError) {
        if (limited && std::int32_t(audio->GetFailureCount()) >= times) stopAudio(audioError);
        else m.audioClient->OnEnterSleep(CTimeStamp(), audioError);
      }
      // Cleared only after both reports, as the pointers above may refer to the errors the
      // adapters hold.
      if (motionError) motion->ClearLastError();
      if (audioError) audio->ClearLastError();
      // Moved out under the lock but destroyed after it, so a client request does not wait for the
      // destructor.
      std::unique_ptr<IMotionAudioThread> ended;
      {
        std::lock_guard<std::mutex> lock(m.innerMutex);
        ended = std::move(m.inner);
      }
      ended.reset();
      const int interval = m.retry.GetInterval();
      // The interval is in seconds: 2 gives 2000 ms. Zero or less means no pause, and a negative
      // value never reaches the unsigned DWORD.
      WaitStopOrTimeout(DWORD(interval > 0 ? interval * 1000 : 0));
      // One medium out of attempts ends the other too, since both share a session. If motion ran
      // out, it keeps its error and audio stops with none.
      if (IsRequiredStop() || motionFinished || audioFinished) return stopBoth(nullptr);
    }
  } catch (const std::exception& error) {
    // The inner thread is stopped first, so that its callbacks do not follow the final stop
    // reports.
    m.StopInner();
    // A failure before the inner thread reported its start would otherwise give the client a stop
    // without a start.
    if (!motion->IsStartForwarded()) motion->OnAfterThreadStart(CTimeStamp());
    if (!audio->IsStartForwarded()) audio->OnAfterThreadStart(CTimeStamp());
    stopBoth(&error);
  } catch (...) {
    m.StopInner();
    if (!motion->IsStartForwarded()) motion->OnAfterThreadStart(CTimeStamp());
    if (!audio->IsStartForwarded()) audio->OnAfterThreadStart(CTimeStamp());
    // The clients take a std::exception, so anything else thrown is replaced by this one.
    const CException_LogicError error(kSite.revision, kSite.source, 866, L"Unknown exception.");
    stopBoth(&error);
  }
}

CMotionAudioThread::CMotionAudioThread(IBinaryTakerLive* taker, IMotionThreadCallback* motion, bool motionEnabled,
                                       IAudioThreadCallback* audio, bool audioEnabled, const CRetryConfig& retry,
                                       const CNetworkConfig& network, LiveRetry::WallClock clock)
    : m_impl(std::make_unique<Impl>(taker, motion, motionEnabled, audio, audioEnabled, retry, network, clock)) {
  // Started only once Impl is complete, because ThreadMain uses its members at once.
  m_impl->worker.Start();
}

CMotionAudioThread::~CMotionAudioThread() {
  RequestStop();
  m_impl->worker.BlockWhileRunning(INFINITE);
  // The worker has ended, so the holder no longer changes and this thread may stop whatever
  // session is left in it.
  m_impl->StopInner();
}

void CMotionAudioThread::RequestStop() {
  m_impl->WithInner([](IMotionAudioThread& inner) { inner.RequestStop(); });
  m_impl->worker.RequestStop();
}

bool CMotionAudioThread::IsRequiredStop() const { return m_impl->worker.IsRequiredStop(); }
void CMotionAudioThread::BlockWhileRunning(DWORD milliseconds) { m_impl->worker.BlockWhileRunning(milliseconds); }
bool CMotionAudioThread::IsRunning() const { return m_impl->worker.IsRunning(); }

void CMotionAudioThread::RequestMotionEnable(bool enable) {
  // Only a worker that has ended is refused. During the pause between sessions the call returns
  // normally, but there is no inner thread to pass it to.
  if (!m_impl->worker.IsRunning()) kSite.Throw<CException_LogicError>(998, L"RequestEnable while ThreadStop");
  m_impl->WithInner([&](IMotionAudioThread& inner) { inner.RequestMotionEnable(enable); });
}

void CMotionAudioThread::RequestAudioEnable(bool enable) {
  if (!m_impl->worker.IsRunning()) kSite.Throw<CException_LogicError>(1010, L"RequestEnable while ThreadStop");
  m_impl->WithInner([&](IMotionAudioThread& inner) { inner.RequestAudioEnable(enable); });
}

void CMotionAudioThread::Stop() {
  RequestStop();
  m_impl->StopInner();
  m_impl->worker.BlockWhileRunning(INFINITE);
}

}  // namespace LiveRetryOneSession
