/*
 * Filters the stream's callbacks on their way to the client and records what the retry worker
 * needs: the last error, the failure count, the data deadline and the clock reference. EnterWork
 * arms the deadline and clock checks; sleep, disable, cleanup, stop or a tripped check disarms
 * them. The end of a run is stored and not passed on, since the worker decides between a retry and
 * a final stop. Wake cuts the worker's wait short after such events.
 */
#include "retry/RetryAdapter.h"

#include "KestraLib/Exception.h"
#include "platform/tick.h"

#include <limits>
#include <new>
#include <stdexcept>

namespace LiveRetry {

using KestraLib::CTimeStamp;

std::uint64_t CPollSignal::Sequence() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_sequence;
}

void CPollSignal::Notify() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_sequence;
  }
  m_changed.notify_all();
}

// Returns at once if the number has already moved on from seen, so a Notify made before the wait
// is not lost.
void CPollSignal::WaitFor(std::uint64_t seen, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_changed.wait_for(lock, timeout, [&] { return m_sequence != seen; });
}

CTimeStamp SystemWallClock() { return CTimeStamp(); }

// The copy outlives the callback that delivered the error. Types other than the library's own and
// bad_alloc are reduced to a runtime_error with the same text.
std::unique_ptr<std::exception> CopyError(const std::exception& error) {
  if (const auto* own = dynamic_cast<const KestraLib::CException*>(&error)) return own->Clone();
  if (dynamic_cast<const std::bad_alloc*>(&error)) return std::make_unique<std::bad_alloc>();
  return std::make_unique<std::runtime_error>(error.what());
}

// From 10 s 900 ms to 12 s 100 ms this gives 2000 + (100 - 900) = 1200; a clock set back gives a
// negative step.
std::int64_t ClockStepMs(const CTimeStamp& reference, const CTimeStamp& now) {
  return (now.GetTime() - reference.GetTime()) * 1000 +
         (std::int64_t(now.GetMillitm()) - std::int64_t(reference.GetMillitm()));
}

CRetryAdapterState::CRetryAdapterState(KestraLib::INetworkThreadCallback* client,
                                       const KestraLib::CNetworkConfig& network, CPollSignal* signal,
                                       WallClock clock, bool stopHidesEnable)
    : m_client(client),
      m_signal(signal),
      m_clock(clock),
      m_stopHidesEnable(stopHidesEnable),
      m_noDataLimitMs(std::int64_t(network.GetThresholdNonCommunication()) * 1000),
      m_clockLimitMs(std::int64_t(network.GetThresholdPCClockChange()) * 1000),
      m_reference(clock()) {}

void CRetryAdapterState::Wake() {
  if (m_signal) m_signal->Notify();
}

void CRetryAdapterState::Disarm() {
  std::lock_guard<std::mutex> lock(m_lock);
  m_armed = false;
}

void CRetryAdapterState::AfterThreadStart(const CTimeStamp& time) {
  if (m_startForwarded) return;
  m_client->OnAfterThreadStart(time);
  m_startForwarded = true;
}

void CRetryAdapterState::EnterEnable(const CTimeStamp& time) {
  if (m_enableForwarded) return;
  m_client->OnEnterEnable(time);
  m_enableForwarded = true;
  m_disableForwarded = false;
}

void CRetryAdapterState::EnterConnect(const CTimeStamp& time) { m_client->OnEnterConnect(time); }

void CRetryAdapterState::EnterWork(const CTimeStamp& time) {
  // Reaching work clears the count, so only failures without work in between add up.
  m_failures = 0;
  m_client->OnEnterWork(time);
  std::lock_guard<std::mutex> lock(m_lock);
  m_dataTick = platform::GetTickCount64();
  m_reference = m_clock();
  m_armed = true;
}

void CRetryAdapterState::EnterCleanup(const CTimeStamp& time) {
  bool wasArmed;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    wasArmed = m_armed;
    m_armed = false;
  }
  // Cleanup is passed on only from an armed state, so not when work was never reached or a check
  // has already tripped.
  if (wasArmed) m_client->OnEnterCleanup(time);
}

void CRetryAdapterState::EnterSleep(const CTimeStamp& time, const std::exception* error) {
  Disarm();
  m_client->OnEnterSleep(time, error);
  Wake();
}

void CRetryAdapterState::EnterDisable(const CTimeStamp& time) {
  Disarm();
  if (!m_disableForwarded) {
    m_client->OnEnterDisable(time);
    m_enableForwarded = false;
    m_disableForwarded = true;
  }
  m_disableSeen = true;
  Wake();
}

void CRetryAdapterState::BeforeThreadStop(const CTimeStamp&, const std::exception* error) {
  std::unique_ptr<std::exception> copy = error ? CopyError(*error) : nullptr;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_armed = false;
    m_lastError = std::move(copy);
  }
  const std::uint32_t count = m_failures;
  // The count stops at the largest int32 value, because the retry loops compare it as a signed
  // number and one more would turn negative.
  if (count < std::uint32_t(std::numeric_limits<std::int32_t>::max())) m_failures = count + 1;
  // With both flags set, later enable and disable calls are no longer forwarded to the client.
  if (m_stopHidesEnable) {
    m_enableForwarded = true;
    m_disableForwarded = true;
  }
  m_stopSeen = true;
  Wake();
}

// Returns whether the frame may go on to the client. The reference moves with each accepted frame,
// so slow drift does not add up; only the step between two frames counts. After a jump, frames are
// refused until EnterWork arms the adapter again.
bool CRetryAdapterState::AcceptFrame() {
  bool changed = false;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_dataTick = platform::GetTickCount64();
    if (!m_armed) return false;
    const CTimeStamp now = m_clock();
    const std::int64_t step = ClockStepMs(m_reference, now);
    if (step > m_clockLimitMs || step < -m_clockLimitMs) {
      m_armed = false;
      changed = true;
    } else {
      m_reference = now;
    }
  }
  if (changed) {
    m_clockChanged = true;
    Wake();
    return false;
  }
  return true;
}

bool CRetryAdapterState::IsNoDataTooLong() {
  std::lock_guard<std::mutex> lock(m_lock);
  if (!m_armed) return false;
  const std::int64_t elapsed = std::int64_t(platform::GetTickCount64() - m_dataTick);
  if (elapsed <= m_noDataLimitMs) return false;
  // Disarmed so that one silence is reported once.
  m_armed = false;
  return true;
}

std::int64_t CRetryAdapterState::NoDataRemainingMs() {
  std::lock_guard<std::mutex> lock(m_lock);
  if (!m_armed) return -1;
  const std::int64_t elapsed = std::int64_t(platform::GetTickCount64() - m_dataTick);
  return elapsed >= m_noDataLimitMs ? 0 : m_noDataLimitMs - elapsed;
}

bool CRetryAdapterState::HasLastError() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_lastError != nullptr;
}

// The pointer stays valid only until ClearLastError or the next stop replaces the error; the lock
// does not protect its later use.
const std::exception* CRetryAdapterState::GetLastError() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_lastError.get();
}

void CRetryAdapterState::ClearLastError() {
  std::lock_guard<std::mutex> lock(m_lock);
  m_lastError.reset();
}

}  // namespace LiveRetry
