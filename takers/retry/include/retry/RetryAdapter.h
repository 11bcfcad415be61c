// The callback adapters that a retrying thread puts between an inner stream thread and its
// client. They let through one thread start, one enable per disable, the state events and the
// frames of the working state; they count failed runs, keep a copy of the last inner error,
// note the tick of the last data (the no-data watch) and compare the wall clock between two
// forwarded frames (the clock watch). One adapter lives across every restart of a retrying
// worker.
#pragma once

#include "KestraLib/LiveTaker.h"
#include "KestraLib/MediaConfig.h"
#include "KestraLib/NetworkConfig.h"
#include "KestraLib/TimeStamp.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>

namespace LiveRetry {

// Wakes a retrying worker's poll: signalled by a stop request and by the adapters' stop, sleep
// and clock events. Waits compare a sequence number, so no signal is lost between a look at the
// state and the wait.
class CPollSignal {
 public:
  std::uint64_t Sequence() const;
  void Notify();
  // Waits until the sequence moved past seen or the time ran out.
  void WaitFor(std::uint64_t seen, std::chrono::milliseconds timeout) const;

 private:
  mutable std::mutex m_mutex;
  mutable std::condition_variable m_changed;
  std::uint64_t m_sequence = 0;
};

// The wall clock the clock watch reads; tests inject their own.
using WallClock = KestraLib::CTimeStamp (*)();
KestraLib::CTimeStamp SystemWallClock();

// A copy of an inner error that outlives the call: a CException through Clone, a bad_alloc as
// a bad_alloc, anything else as a plain exception with the same text.
std::unique_ptr<std::exception> CopyError(const std::exception& error);

// The wall-clock step from reference to now in milliseconds, in 64 bits.
std::int64_t ClockStepMs(const KestraLib::CTimeStamp& reference, const KestraLib::CTimeStamp& now);

// The state and the network events shared by the motion and audio adapters.
class CRetryAdapterState {
 public:
  // Reads both thresholds (whole seconds); a missing key throws the core's missing-key error.
  // stopHidesEnable: an inner stop also marks enable and disable as forwarded (the
  // motion-and-audio thread, which hides the enable/disable of its own restarts).
  CRetryAdapterState(KestraLib::INetworkThreadCallback* client, const KestraLib::CNetworkConfig& network,
                     CPollSignal* signal, WallClock clock, bool stopHidesEnable);
  CRetryAdapterState(const CRetryAdapterState&) = delete;
  CRetryAdapterState& operator=(const CRetryAdapterState&) = delete;

  void AfterThreadStart(const KestraLib::CTimeStamp& time);
  void EnterEnable(const KestraLib::CTimeStamp& time);
  void EnterConnect(const KestraLib::CTimeStamp& time);
  void EnterWork(const KestraLib::CTimeStamp& time);
  void EnterCleanup(const KestraLib::CTimeStamp& time);
  void EnterSleep(const KestraLib::CTimeStamp& time, const std::exception* error);
  void EnterDisable(const KestraLib::CTimeStamp& time);
  void BeforeThreadStop(const KestraLib::CTimeStamp& time, const std::exception* error);

  // The frame path up to the decision: true when the frame is to be forwarded.
  bool AcceptFrame();

  // True once when armed and no data came for longer than the no-data limit (disarms).
  bool IsNoDataTooLong();
  // Milliseconds left to the no-data deadline while armed, else -1.
  std::int64_t NoDataRemainingMs();

  bool IsStartForwarded() const { return m_startForwarded; }
  bool IsEnableForwarded() const { return m_enableForwarded; }
  bool IsClockChanged() const { return m_clockChanged; }
  std::uint32_t GetFailureCount() const { return m_failures; }
  bool HasLastError() const;
  // The last error; read it only after the inner thread has stopped.
  const std::exception* GetLastError() const;
  void ClearLastError();
  // An inner stop was reported since the last BeginRun.
  bool IsStopSeen() const { return m_stopSeen; }
  // An inner disable was reported since the last BeginRun (a medium switched off ends so).
  bool IsDisableSeen() const { return m_disableSeen; }
  void BeginRun() {
    m_stopSeen = false;
    m_disableSeen = false;
  }

 private:
  void Disarm();
  void Wake();

  KestraLib::INetworkThreadCallback* const m_client;
  CPollSignal* const m_signal;
  const WallClock m_clock;
  const bool m_stopHidesEnable;
  std::atomic<bool> m_startForwarded{false};
  std::atomic<bool> m_enableForwarded{false};
  std::atomic<bool> m_disableForwarded{false};
  std::atomic<std::uint32_t> m_failures{0};
  std::atomic<bool> m_clockChanged{false};
  std::atomic<bool> m_stopSeen{false};
  std::atomic<bool> m_disableSeen{false};
  mutable std::mutex m_lock;  // data tick, reference time, armed, last error
  std::unique_ptr<std::exception> m_lastError;
  std::uint64_t m_dataTick = 0;
  bool m_armed = false;
  const std::int64_t m_noDataLimitMs;
  const std::int64_t m_clockLimitMs;
  KestraLib::CTimeStamp m_reference;
};

// The adapter of one medium: the client's callback interface over the shared state.
template <class Callback>
class CRetryAdapter;

template <class Callback>
class CRetryAdapterBase : public Callback, public CRetryAdapterState {
 public:
  CRetryAdapterBase(Callback* client, const KestraLib::CNetworkConfig& network, CPollSignal* signal = nullptr,
                    WallClock clock = &SystemWallClock, bool stopHidesEnable = false)
      : CRetryAdapterState(client, network, signal, clock, stopHidesEnable), m_client(client) {}

  void OnAfterThreadStart(const KestraLib::CTimeStamp& time) override { AfterThreadStart(time); }
  void OnEnterEnable(const KestraLib::CTimeStamp& time) override { EnterEnable(time); }
  void OnEnterConnect(const KestraLib::CTimeStamp& time) override { EnterConnect(time); }
  void OnEnterWork(const KestraLib::CTimeStamp& time) override { EnterWork(time); }
  void OnEnterCleanup(const KestraLib::CTimeStamp& time) override { EnterCleanup(time); }
  void OnEnterSleep(const KestraLib::CTimeStamp& time, const std::exception* error) override {
    EnterSleep(time, error);
  }
  void OnEnterDisable(const KestraLib::CTimeStamp& time) override { EnterDisable(time); }
  void OnBeforeThreadStop(const KestraLib::CTimeStamp& time, const std::exception* error) override {
    BeforeThreadStop(time, error);
  }

 protected:
  Callback* const m_client;
};

template <>
class CRetryAdapter<KestraLib::IMotionThreadCallback> final
    : public CRetryAdapterBase<KestraLib::IMotionThreadCallback> {
 public:
  using CRetryAdapterBase::CRetryAdapterBase;
  void OnAfterChangeMotionConfig(const KestraLib::CMotionConfig& config) override {
    m_client->OnAfterChangeMotionConfig(config);
  }
  void OnAfterTakeMotionBinary(std::unique_ptr<KestraLib::CBinary> frame) override {
    if (AcceptFrame()) m_client->OnAfterTakeMotionBinary(std::move(frame));
  }
};

template <>
class CRetryAdapter<KestraLib::IAudioThreadCallback> final
    : public CRetryAdapterBase<KestraLib::IAudioThreadCallback> {
 public:
  using CRetryAdapterBase::CRetryAdapterBase;
  void OnAfterChangeAudioConfig(const KestraLib::CAudioConfig& config) override {
    m_client->OnAfterChangeAudioConfig(config);
  }
  void OnAfterTakeAudioBinary(std::unique_ptr<KestraLib::CBinary> block) override {
    if (AcceptFrame()) m_client->OnAfterTakeAudioBinary(std::move(block));
  }
};

using CMotionAdapter = CRetryAdapter<KestraLib::IMotionThreadCallback>;
using CAudioAdapter = CRetryAdapter<KestraLib::IAudioThreadCallback>;

}  // namespace LiveRetry
