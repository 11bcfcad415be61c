/*
 * Serves motion and audio from one inner stream with one worker, which decides whether a failure
 * leads to a sleep or to a final stop. The worker starts the stream with two adapters as its
 * callbacks, then loops: Poll waits for something to act on, the stream is stopped, and the errors
 * kept by the adapters end both media or are judged per medium. Client calls come in from other
 * threads and share the stream holder with the worker through innerMutex.
 */
#include "retry/MotionAudioThread.h"

#include "KestraLib/Exception.h"
#include "KestraLib/ThrowSite.h"
#include "KestraLib/TimeStamp.h"

#include <atomic>
#include <mutex>

namespace LiveRetry {

using KestraLib::CTimeStamp;

namespace {
constexpr const char* kSource = "./MotionAudioThread.cpp";
constexpr const char* kRev = "$Rev: 2686 $";
constexpr const char* kRevOld = "$Rev: 2328 $";
}  // namespace

struct CMotionAudioThread::Impl {
  using MyMotionCallback = CMotionAdapter;
  using MyAudioCallback = CAudioAdapter;

  class MyThread final : public KestraLib::CWorkerThread, public ILifeCheck {
   public:
    MyThread(CMotionAudioThread::Impl& impl, CLifeChekerThread& checker) : m_impl(impl), m_checker(checker) {}
    ~MyThread() override {
      // The worker ends first. Remove then takes the lock that the checker holds during a round,
      // so no Check can still be using this object once it returns.
      StopAndJoin();
      m_checker.Remove(this);
    }

    void Start() override {
      // Reset before the worker starts; done later, this could overwrite the Running state it has
      // already set.
      m_state = enState::NotStarted;
      m_motionReported = false;
      m_audioReported = false;
      KestraLib::CWorkerThread::Start();
      try {
        m_checker.Add(this);
      } catch (...) {
        // The worker already runs, though nothing watches it. The first StopInner ends a stream it
        // may be waiting on; the second, after the join, catches one installed in between.
        m_impl.StopInner();
        StopAndJoin();
        m_impl.StopInner();
        throw;
      }
    }

    void Check() override;

   protected:
    void ThreadMain() override;

   private:
    // Finished is set after the last report, so a dead worker still in Running may have left its
    // clients without a stop.
    enum class enState : int { NotStarted = 0, Running = 1, Finished = 2 };
    // The exchange lets only the first caller report, whether that is the worker or Check on the
    // checker's thread.
    void ReportMotion(const std::exception* error) {
      if (m_motionReported.exchange(true)) return;
      m_impl.motionClient->OnBeforeThreadStop(CTimeStamp(), error);
    }
    void ReportAudio(const std::exception* error) {
      if (m_audioReported.exchange(true)) return;
      m_impl.audioClient->OnBeforeThreadStop(CTimeStamp(), error);
    }
    void Poll(MyMotionCallback& motion, MyAudioCallback& audio, std::unique_ptr<std::exception>& own, bool& fatal);

    CMotionAudioThread::Impl& m_impl;
    CLifeChekerThread& m_checker;
    int m_lifeCount = 0;
    std::atomic<bool> m_motionReported{false};
    std::atomic<bool> m_audioReported{false};
    std::atomic<enState> m_state{enState::NotStarted};
  };

  Impl(KestraLib::IBinaryTakerLive* taker, KestraLib::IMotionThreadCallback* motion, bool motionOn,
       KestraLib::IAudioThreadCallback* audio, bool audioOn, const KestraLib::CRetryConfig& retryConfig,
       const KestraLib::CNetworkConfig& networkConfig, CLifeChekerThread& checker, WallClock wallClock)
      : taker(taker),
        motionClient(motion),
        audioClient(audio),
        motionEnabled(motionOn),
        audioEnabled(audioOn),
        retry(retryConfig),
        network(networkConfig),
        clock(wallClock),
        worker(*this, checker) {}

  // Worker only (or the owner after the worker ended): the holder is set once by the worker.
  void StopInner() noexcept {
    // The lock covers only the read of the pointer. Held during the wait, it would block client
    // requests and deadlock if a stream callback made one.
    KestraLib::IMotionAudioThread* thread;
    {
      std::lock_guard<std::mutex> lock(innerMutex);
      thread = inner.get();
    }
    if (!thread) return;
    try {
      thread->RequestStop();
      thread->BlockWhileRunning(KestraLib::INFINITE);
    } catch (...) {
    }
  }

  KestraLib::IBinaryTakerLive* const taker;
  KestraLib::IMotionThreadCallback* const motionClient;
  KestraLib::IAudioThreadCallback* const audioClient;
  std::mutex innerMutex;  // the holder and the enable flags, between the worker and the client
  std::unique_ptr<KestraLib::IMotionAudioThread> inner;
  bool motionEnabled;
  bool audioEnabled;
  const KestraLib::CRetryConfig retry;
  const KestraLib::CNetworkConfig network;
  const WallClock clock;
  CPollSignal signal;
  // Last, so that it goes first: it leaves the life checker before the rest is destroyed.
  MyThread worker;
};

// Returns when the worker has to act. It fills own for missing motion data or a clock jump, and
// only the jump is fatal, which rules out a retry. With own left empty, the stream ended, an
// adapter holds an error or a stop was requested. Audio has no data deadline.
void CMotionAudioThread::Impl::MyThread::Poll(MyMotionCallback& motion, MyAudioCallback& audio,
                                               std::unique_ptr<std::exception>& own, bool& fatal) {
  KestraLib::IMotionAudioThread* thread = m_impl.inner.get();
  if (!thread) return;
  for (;;) {
    // Read before the checks: a notification that comes while they run changes the number, and
    // WaitFor returns at once instead of sleeping through it.
    const std::uint64_t seen = m_impl.signal.Sequence();
    if (!thread->IsRunning()) return;
    if (motion.IsNoDataTooLong()) {
      own = std::make_unique<KestraLib::CException_CameraError>(kRev, kSource, 726, L"No received data long time");
      m_impl.StopInner();
      return;
    }
    if (motion.IsClockChanged() || audio.IsClockChanged()) {
      own = std::make_unique<KestraLib::CException_SystemTemporaryError>(kRev, kSource, 736,
                                                                         L"LocalComputer clock is changed");
      fatal = true;
      m_impl.StopInner();
      return;
    }
    if (motion.HasLastError() || audio.HasLastError()) return;
    if (IsRequiredStop()) return;
    std::int64_t wait = 500;
    const std::int64_t left = motion.NoDataRemainingMs();
    // One millisecond is added because the deadline test is strict: with a limit of 10000 and 9800
    // elapsed, left is 200 and the wait 201, so the next check sees 10001. An unarmed adapter
    // gives -1 and keeps the 500.
    if (left >= 0 && left + 1 < wait) wait = left + 1;
    m_impl.signal.WaitFor(seen, std::chrono::milliseconds(wait));
    thread->BlockWhileRunning(0);
  }
}

void CMotionAudioThread::Impl::MyThread::ThreadMain() {
  m_state = enState::Running;
  // Declared outside the try so that the handlers can use them. The stream gets pointers to both,
  // so it must be stopped before this method returns. If building one throws, the state stays
  // Running and Check can report the dead worker.
  MyMotionCallback motion(m_impl.motionClient, m_impl.network, &m_impl.signal, m_impl.clock, true);
  MyAudioCallback audio(m_impl.audioClient, m_impl.network, &m_impl.signal, m_impl.clock, true);
  try {
    const int times = m_impl.retry.GetTimes();
    {
      std::unique_ptr<KestraLib::IMotionAudioThread> fresh;
      bool motionOn, audioOn;
      {
        std::lock_guard<std::mutex> lock(m_impl.innerMutex);
        motionOn = m_impl.motionEnabled;
        audioOn = m_impl.audioEnabled;
      }
      m_impl.taker->StartMotionAudioThread(fresh, &motion, motionOn, &audio, audioOn);
      // A stop request made before this point found no stream to stop; Poll sees the worker's flag
      // instead and the loop stops the stream.
      std::lock_guard<std::mutex> lock(m_impl.innerMutex);
      m_impl.inner = std::move(fresh);
    }
    for (;;) {
      std::unique_ptr<std::exception> own;
      bool fatal = false;
      try {
        Poll(motion, audio, own, fatal);
      } catch (...) {
        m_impl.StopInner();
        throw;
      }
      m_impl.StopInner();
      // Tested again now that the stream has ended, since a late frame may have shown the jump
      // after Poll last looked.
      if (!own && (motion.IsClockChanged() || audio.IsClockChanged())) {
        own = std::make_unique<KestraLib::CException_SystemTemporaryError>(kRev, kSource, 772,
                                                                           L"LocalComputer clock is changed");
        fatal = true;
      }
      if (!motion.HasLastError() && !audio.HasLastError() && !own) {
        if (IsRequiredStop()) {
          ReportMotion(nullptr);
          ReportAudio(nullptr);
          m_state = enState::Finished;
          return;
        }
        own = std::make_unique<KestraLib::CException_SystemTemporaryError>(kRevOld, kSource, 789,
                                                                           L"Unknown thread exception.");
        fatal = true;
      }
      if (fatal) {
        ReportMotion(own.get());
        ReportAudio(own.get());
        m_state = enState::Finished;
        return;
      }
      // A camera error from the stream ends both media without a retry; motion's error is looked
      // at first. The no-data error is of the same type but sits in own, which is not tested here,
      // so by itself it follows the retry settings.
      const std::exception* first = motion.GetLastError() ? motion.GetLastError() : audio.GetLastError();
      if (first && dynamic_cast<const KestraLib::CException_CameraError*>(first)) {
        ReportMotion(first);
        ReportAudio(first);
        m_state = enState::Finished;
        return;
      }
      // Own copies: one medium's error may stand for the other's, and both last errors are
      // freed below.
      const std::exception* motionSource = own ? own.get() : motion.GetLastError() ? motion.GetLastError() : audio.GetLastError();
      const std::exception* audioSource = own ? own.get() : audio.GetLastError() ? audio.GetLastError() : motion.GetLastError();
      const std::unique_ptr<std::exception> motionError = motionSource ? CopyError(*motionSource) : nullptr;
      const std::unique_ptr<std::exception> audioError = audioSource ? CopyError(*audioSource) : nullptr;
      const std::exception empty;
      const bool limited = m_impl.retry.GetMode() != KestraLib::CRetryConfig::RetryMode_Unlimited;
      bool restartMotion = false, restartAudio = false;
      if (motion.IsEnableForwarded() && !m_motionReported) {
        // The count is of failures since the medium last reached work, not of retries: with times
        // at 3, counts 1 and 2 lead to a sleep and 3 to the final stop. Unlimited mode skips the
        // test.
        if (limited && std::int32_t(motion.GetFailureCount()) >= times) {
          ReportMotion(motionError.get());
        } else {
          m_impl.motionClient->OnEnterSleep(CTimeStamp(), motionError ? motionError.get() : &empty);
          m_impl.inner->RequestMotionEnable(false);
          restartMotion = true;
        }
      }
      motion.ClearLastError();
      if (audio.IsEnableForwarded() && !m_audioReported) {
        if (limited && std::int32_t(audio.GetFailureCount()) >= times) {
          ReportAudio(audioError.get());
        } else {
          m_impl.audioClient->OnEnterSleep(CTimeStamp(), audioError ? audioError.get() : &empty);
          m_impl.inner->RequestAudioEnable(false);
          restartAudio = true;
        }
      }
      audio.ClearLastError();
      const int interval = m_impl.retry.GetInterval();
      // The interval is in seconds, so 5 becomes 5000 ms; zero or less means no pause.
      WaitStopOrTimeout(KestraLib::DWORD(interval > 0 ? interval * 1000 : 0));
      if (!IsRequiredStop()) {
        std::lock_guard<std::mutex> lock(m_impl.innerMutex);
        if (restartMotion) m_impl.inner->RequestMotionEnable(true);
        if (restartAudio) m_impl.inner->RequestAudioEnable(true);
      }
    }
  } catch (const std::exception& error) {
    // The stream goes first, because until it ends it can still call the clients, even after their
    // final stop.
    m_impl.StopInner();
    // A client that has not seen the start gets it now, so that its stop does not come alone.
    if (!motion.IsStartForwarded()) motion.OnAfterThreadStart(CTimeStamp());
    if (!audio.IsStartForwarded()) audio.OnAfterThreadStart(CTimeStamp());
    ReportMotion(&error);
    ReportAudio(&error);
    m_state = enState::Finished;
  } catch (...) {
    m_impl.StopInner();
    if (!motion.IsStartForwarded()) motion.OnAfterThreadStart(CTimeStamp());
    if (!audio.IsStartForwarded()) audio.OnAfterThreadStart(CTimeStamp());
    const KestraLib::CException_LogicError error(kRev, kSource, 1081, L"Unknown exception.");
    ReportMotion(&error);
    ReportAudio(&error);
    m_state = enState::Finished;
  }
}

void CMotionAudioThread::Impl::MyThread::Check() {
  if (m_state != enState::Running) return;
  if (IsRunning()) {
    m_lifeCount = 0;
    return;
  }
  // Four rounds only count and the fifth acts, about two and a half seconds at the checker's 500
  // ms per round.
  if (++m_lifeCount <= 4) return;
  {
    // This asks without waiting: the checker holds its lock while it runs the checks in turn, so a
    // wait here would hold up all of them.
    std::lock_guard<std::mutex> lock(m_impl.innerMutex);
    if (m_impl.inner) m_impl.inner->RequestStop();
  }
  RequestStop();
  // The worker's adapters were locals of ThreadMain and are gone. The new ones get no signal, as
  // no worker is left to wake.
  MyMotionCallback motion(m_impl.motionClient, m_impl.network, nullptr, m_impl.clock, true);
  MyAudioCallback audio(m_impl.audioClient, m_impl.network, nullptr, m_impl.clock, true);
  motion.OnAfterThreadStart(CTimeStamp());
  audio.OnAfterThreadStart(CTimeStamp());
  const KestraLib::CException_LogicError error(kRev, kSource, 1137, L"Unknown exception.");
  ReportMotion(&error);
  ReportAudio(&error);
  m_state = enState::Finished;
}

CMotionAudioThread::CMotionAudioThread(KestraLib::IBinaryTakerLive* taker, KestraLib::IMotionThreadCallback* motion,
                                       bool motionEnabled, KestraLib::IAudioThreadCallback* audio, bool audioEnabled,
                                       const KestraLib::CRetryConfig& retry, const KestraLib::CNetworkConfig& network,
                                       CLifeChekerThread& checker, WallClock clock)
    : m_impl(std::make_unique<Impl>(taker, motion, motionEnabled, audio, audioEnabled, retry, network, checker, clock)) {
  // The worker may call the clients before this constructor returns, so they must be ready by now.
  m_impl->worker.Start();
}

CMotionAudioThread::~CMotionAudioThread() {
  // Once the worker has ended, nothing can install a stream any more; the last StopInner then
  // deals with one left behind by a worker that died.
  RequestStop();
  m_impl->worker.BlockWhileRunning(KestraLib::INFINITE);
  m_impl->StopInner();
}

void CMotionAudioThread::RequestStop() {
  // The worker learns of the stop first: an inner stream that ended before it did would
  // otherwise look like an end without an error ("Unknown thread exception.").
  m_impl->worker.RequestStop();
  {
    std::lock_guard<std::mutex> lock(m_impl->innerMutex);
    if (m_impl->inner) m_impl->inner->RequestStop();
  }
  m_impl->signal.Notify();
}

bool CMotionAudioThread::IsRequiredStop() const { return m_impl->worker.IsRequiredStop(); }
void CMotionAudioThread::BlockWhileRunning(KestraLib::DWORD milliseconds) { m_impl->worker.BlockWhileRunning(milliseconds); }
bool CMotionAudioThread::IsRunning() const { return m_impl->worker.IsRunning(); }

void CMotionAudioThread::RequestMotionEnable(bool enable) {
  // Refused once the worker has ended. Otherwise the request goes to the stream or, before there
  // is one, into its starting value.
  if (!m_impl->worker.IsRunning()) {
    throw KestraLib::CException_LogicError(kRev, kSource, 1328, L"RequestEnable while ThreadStop");
  }
  std::lock_guard<std::mutex> lock(m_impl->innerMutex);
  if (m_impl->inner) m_impl->inner->RequestMotionEnable(enable);
  else m_impl->motionEnabled = enable;  // the worker has not started the inner stream yet
}

void CMotionAudioThread::RequestAudioEnable(bool enable) {
  if (!m_impl->worker.IsRunning()) {
    throw KestraLib::CException_LogicError(kRev, kSource, 1342, L"RequestEnable while ThreadStop");
  }
  std::lock_guard<std::mutex> lock(m_impl->innerMutex);
  if (m_impl->inner) m_impl->inner->RequestAudioEnable(enable);
  else m_impl->audioEnabled = enable;
}

// Unlike RequestStop, this returns only after the waits for the stream and then for the worker,
// which makes its final reports in between.
void CMotionAudioThread::Stop() {
  m_impl->worker.RequestStop();  // first, as in RequestStop
  m_impl->StopInner();
  m_impl->signal.Notify();
  m_impl->worker.BlockWhileRunning(KestraLib::INFINITE);
}

}  // namespace LiveRetry
