// The retry loop of one medium, shared by the motion and audio threads: it runs the inner
// taker's stream thread through one adapter, waits (without polling) for its end, a stop
// request, a clock jump or the no-data deadline, and restarts it after the retry interval as the
// retry mode allows. Each end of the work is reported to the client once; a worker that dies
// anyway is reported by the life checker through Check.
#pragma once

#include "KestraLib/Exception.h"
#include "KestraLib/LiveTaker.h"
#include "KestraLib/NetworkConfig.h"
#include "KestraLib/RetryConfig.h"
#include "KestraLib/Thread.h"
#include "KestraLib/TimeStamp.h"
#include "retry/LifeCheck.h"
#include "retry/RetryAdapter.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

namespace LiveRetry {

// Where the errors of one thread kind come from.
struct CRetrySites {
  const char* source;
  struct Site {
    const char* revision;
    int line;
  };
  Site noData, clockDuring, clockAfter, unknownEnd, unknownException, lifeCheck;
};

enum class enRetryState : int { NotStarted = 0, Running = 1, Finished = 2 };

template <class Callback>
class CRetryThread : public KestraLib::CWorkerThread, public ILifeCheck {
 public:
  using Adapter = CRetryAdapter<Callback>;

  void RequestStop() override {
    KestraLib::CWorkerThread::RequestStop();
    m_signal.Notify();
    std::lock_guard<std::mutex> lock(m_innerMutex);
    if (m_inner) m_inner->RequestStop();
  }

  void Start() override {
    m_state = enRetryState::NotStarted;
    KestraLib::CWorkerThread::Start();
    if (!m_checker) return;
    try {
      m_checker->Add(this);
    } catch (...) {
      // The worker already runs: stop and join it before the failure reaches the caller.
      RequestStop();
      StopAndJoin();
      StopInner();
      throw;
    }
  }

  void Check() override {
    if (m_state != enRetryState::Running) return;
    if (IsRunning()) {
      m_lifeCount = 0;
      return;
    }
    if (++m_lifeCount <= 4) return;
    RequestStop();
    Adapter fresh(m_client, m_network, nullptr, m_clock);
    fresh.OnAfterThreadStart(KestraLib::CTimeStamp());
    const KestraLib::CException_LogicError error(m_sites.lifeCheck.revision, m_sites.source,
                                                 m_sites.lifeCheck.line, L"Unknown exception.");
    m_client->OnBeforeThreadStop(KestraLib::CTimeStamp(), &error);
    m_state = enRetryState::Finished;
  }

  enRetryState GetState() const { return m_state; }

 protected:
  // checker: null for a thread that no life checker watches. Such a thread reports itself a
  // failure to build its adapter, and (quietEnd) an inner run that ended without an error ends
  // it with a stop without error.
  CRetryThread(KestraLib::IBinaryTakerLive* taker, Callback* client, const KestraLib::CRetryConfig& retry,
               const KestraLib::CNetworkConfig& network, const CRetrySites& sites, bool watchNoData,
               CLifeChekerThread* checker, WallClock clock, bool quietEnd = false)
      : m_taker(taker),
        m_client(client),
        m_retry(retry),
        m_network(network),
        m_sites(sites),
        m_watchNoData(watchNoData),
        m_checker(checker),
        m_clock(clock),
        m_quietEnd(quietEnd) {}

  // For the destructor of the final class: stops the worker and the inner thread, then leaves
  // the life checker.
  void Shutdown() noexcept {
    RequestStop();
    StopAndJoin();
    StopInner();
    if (m_checker) m_checker->Remove(this);
  }

  virtual void StartInner(std::unique_ptr<KestraLib::IThread>& inner, Adapter* adapter) = 0;

  void ThreadMain() override {
    m_state = enRetryState::Running;
    std::optional<Adapter> built;
    try {
      built.emplace(m_client, m_network, &m_signal, m_clock);
    } catch (const std::exception& error) {
      if (m_checker) throw;  // the life checker reports the dead worker
      m_client->OnAfterThreadStart(KestraLib::CTimeStamp());
      m_client->OnBeforeThreadStop(KestraLib::CTimeStamp(), &error);
      m_state = enRetryState::Finished;
      return;
    }
    Adapter& adapter = *built;
    try {
      const int times = m_retry.GetTimes();
      for (;;) {
        if (IsRequiredStop()) return ReportStop(nullptr);
        RunOnce(adapter);
        std::unique_ptr<std::exception> own;
        bool fatal = false;
        try {
          Poll(adapter, own, fatal);
        } catch (...) {
          StopInner();
          throw;
        }
        StopInner();
        if (!own && adapter.IsClockChanged()) {
          own = Make<KestraLib::CException_SystemTemporaryError>(m_sites.clockAfter, L"LocalComputer clock is changed");
          fatal = true;
        }
        if (!adapter.HasLastError() && !own) {
          if (IsRequiredStop() || m_quietEnd) return ReportStop(nullptr);
          own = Make<KestraLib::CException_SystemTemporaryError>(m_sites.unknownEnd, L"Unknown thread exception.");
          fatal = true;
        }
        if (fatal) return ReportStop(own.get());
        const std::exception* error = own ? own.get() : adapter.GetLastError();
        if (m_retry.GetMode() != KestraLib::CRetryConfig::RetryMode_Unlimited &&
            std::int32_t(adapter.GetFailureCount()) >= times) {
          return ReportStop(error);
        }
        m_client->OnEnterSleep(KestraLib::CTimeStamp(), error);
        const int interval = m_retry.GetInterval();
        WaitStopOrTimeout(KestraLib::DWORD(interval > 0 ? interval * 1000 : 0));
      }
    } catch (const std::exception& error) {
      StopInner();
      if (!adapter.IsStartForwarded()) adapter.OnAfterThreadStart(KestraLib::CTimeStamp());
      m_client->OnBeforeThreadStop(KestraLib::CTimeStamp(), &error);
      m_state = enRetryState::Finished;
    } catch (...) {
      StopInner();
      if (!adapter.IsStartForwarded()) adapter.OnAfterThreadStart(KestraLib::CTimeStamp());
      const KestraLib::CException_LogicError error(m_sites.unknownException.revision, m_sites.source,
                                                   m_sites.unknownException.line, L"Unknown exception.");
      m_client->OnBeforeThreadStop(KestraLib::CTimeStamp(), &error);
      m_state = enRetryState::Finished;
    }
  }

 private:
  template <class E>
  std::unique_ptr<std::exception> Make(const CRetrySites::Site& site, const wchar_t* message) const {
    return std::make_unique<E>(site.revision, m_sites.source, site.line, message);
  }

  void ReportStop(const std::exception* error) {
    m_client->OnBeforeThreadStop(KestraLib::CTimeStamp(), error);
    m_state = enRetryState::Finished;
  }

  // Starts a new inner run. The previous inner thread has stopped; it is destroyed outside the
  // lock, and the new one is installed under it, so a stop request never reaches a thread that
  // is being replaced or destroyed.
  void RunOnce(Adapter& adapter) {
    adapter.BeginRun();
    std::unique_ptr<KestraLib::IThread> previous;
    {
      std::lock_guard<std::mutex> lock(m_innerMutex);
      previous = std::move(m_inner);
    }
    previous.reset();
    std::unique_ptr<KestraLib::IThread> fresh;
    StartInner(fresh, &adapter);
    std::lock_guard<std::mutex> lock(m_innerMutex);
    m_inner = std::move(fresh);
  }

  // Waits while the inner thread runs. Wakes on a stop request, an inner stop or sleep, a clock
  // jump and the no-data deadline; a dead inner thread is seen within half a second.
  void Poll(Adapter& adapter, std::unique_ptr<std::exception>& own, bool& fatal) {
    KestraLib::IThread* inner = m_inner.get();  // replaced only by this worker
    if (!inner) return;
    for (;;) {
      const std::uint64_t seen = m_signal.Sequence();
      if (!inner->IsRunning() || adapter.IsStopSeen()) return;
      if (m_watchNoData && adapter.IsNoDataTooLong()) {
        own = Make<KestraLib::CException_CameraError>(m_sites.noData, L"No received data long time");
        StopInner();
        return;
      }
      if (adapter.IsClockChanged()) {
        own = Make<KestraLib::CException_SystemTemporaryError>(m_sites.clockDuring, L"LocalComputer clock is changed");
        fatal = true;
        StopInner();
        return;
      }
      if (IsRequiredStop()) return;
      std::int64_t wait = 500;
      if (m_watchNoData) {
        const std::int64_t left = adapter.NoDataRemainingMs();
        if (left >= 0 && left + 1 < wait) wait = left + 1;
      }
      m_signal.WaitFor(seen, std::chrono::milliseconds(wait));
      inner->BlockWhileRunning(0);
    }
  }

  // Only the worker (or the owner after joining it) calls this; the holder does not change
  // meanwhile. No lock is held while waiting, so an inner callback may call RequestStop.
  void StopInner() noexcept {
    if (!m_inner) return;
    try {
      m_inner->RequestStop();
      m_inner->BlockWhileRunning(KestraLib::INFINITE);
    } catch (...) {
    }
  }

  KestraLib::IBinaryTakerLive* const m_taker;
  Callback* const m_client;
  const KestraLib::CRetryConfig m_retry;
  const KestraLib::CNetworkConfig m_network;
  const CRetrySites& m_sites;
  const bool m_watchNoData;
  CLifeChekerThread* const m_checker;
  const WallClock m_clock;
  const bool m_quietEnd;
  CPollSignal m_signal;
  std::mutex m_innerMutex;  // the inner holder between the worker and the client's requests
  std::unique_ptr<KestraLib::IThread> m_inner;
  std::atomic<enRetryState> m_state{enRetryState::NotStarted};
  int m_lifeCount = 0;

 protected:
  KestraLib::IBinaryTakerLive* Taker() const { return m_taker; }
};

}  // namespace LiveRetry
