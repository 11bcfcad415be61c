/*
 * Computes the playing position on demand: GetTime adds the elapsed time multiplied by the speed
 * to the stored position and moves the tick base to now. It advances only while the status is
 * playing, the data is ready and a range is set; otherwise the stored position is returned
 * unchanged. Attach hooks the clock to the speed and status holders, whose changes arrive through
 * OnSpeedChanged and OnStatusChanged. SetTime drops the range, so SetRange has to follow it before
 * time runs again. m_lock is held while limit listeners run.
 */
#include "clock/PlayTime.h"

#include "SectionLock.h"

#include "platform/clock.h"

#include <cmath>
#include <ctime>
#include <limits>
#include <vector>

namespace {

// elapsed x speed in microseconds, truncated toward zero. Counting in microseconds keeps what a
// whole-millisecond step would drop (half a millisecond per millisecond at x0.5), so the played
// time is elapsed x speed however often the clock is asked.
std::int64_t DeltaMicroseconds(platform::DWORD elapsed, double speed) {
  const double product = double(elapsed) * speed * 1000.0;
  if (std::isnan(product)) return 0;
  // Converting a double outside the 64-bit range is undefined, hence the cut just below 2^63. Half
  // the limit leaves room for GetTime to add the stored position, at most about 2.1e15
  // microseconds, without overflow.
  if (product >= 9.2e18) return std::numeric_limits<std::int64_t>::max() / 2;
  if (product <= -9.2e18) return std::numeric_limits<std::int64_t>::min() / 2;
  return std::int64_t(product);
}

}  // namespace

CPlayTime::CPlayTime() {
  platform::InitializeCriticalSection(&m_lock);
  platform::timeBeginPeriod(1);
}

CPlayTime::~CPlayTime() {
  platform::timeEndPeriod(1);
  platform::DeleteCriticalSection(&m_lock);
}

// Both holders must be non-null. The calling thread becomes the one on which GetTime reports
// limits.
bool CPlayTime::Attach(CPlayerSpeed* speed, CPlayerStatus* status) {
  {
    CSectionLock lock(m_lock);
    m_speedHolder = speed;
    m_statusHolder = status;
    m_notifyThread = std::this_thread::get_id();
  }
  speed->AddListener(this);
  status->AddListener(this);
  // The holders only report changes, so the values they already have are fetched by hand.
  OnSpeedChanged();
  OnStatusChanged(CPlayerStatus::kPlay);

  std::tm start = platform::LocalFields(2005, 1, 1);  // the zone's rules decide daylight saving
  const std::int32_t seconds = std::int32_t(platform::MakeTime64(&start));
  CSectionLock lock(m_lock);
  m_seconds = m_startSeconds = m_endSeconds = seconds;
  m_microseconds = m_startMicroseconds = m_endMicroseconds = 0;
  return true;
}

PlayTimeValue CPlayTime::GetTime() {
  CSectionLock lock(m_lock);
  if (m_running.load() == 1 && m_dataReady && m_rangeSet) {
    const platform::DWORD now = platform::timeGetTime();
    const platform::DWORD elapsed = now - m_tickBase;  // unsigned: safe across the wrap
    const bool reverse = m_statusHolder != nullptr && m_statusHolder->IsReverse();
    const std::int64_t delta = DeltaMicroseconds(elapsed, reverse ? m_speed * -1.0 : m_speed);

    const std::int64_t total = std::int64_t(m_seconds) * 1000000 + m_microseconds + delta;
    std::int64_t seconds = total / 1000000;
    std::int64_t microseconds = total % 1000000;
    // Division truncates toward zero, so a total of -300000 gives 0 s and -300000 microseconds;
    // this turns it into -1 s and 700000.
    if (microseconds < 0) {
      seconds -= 1;
      microseconds += 1000000;
    }

    Limit due = Limit::kNone;
    if (!reverse && seconds >= m_endSeconds) {
      // The end is exclusive: a range of 100 to 200 holds at 199.999999. One more microsecond
      // crosses it again, so a limit first met on a worker thread is still reported by the next
      // advancing call on the attaching thread.
      seconds = std::int64_t(m_endSeconds) - 1;
      microseconds = 999999;
      m_reachedEnd = true;
      due = Limit::kEnd;
    }
    if (reverse && seconds < m_startSeconds) {
      seconds = m_startSeconds;
      microseconds = m_startMicroseconds;
      m_reachedStart = true;
      due = Limit::kStart;
    }
    m_seconds = std::int32_t(seconds);
    m_microseconds = std::int32_t(microseconds);
    m_tickBase = now;

    // Only the attaching thread runs the listeners: workers ask while holding their own locks.
    if (due != Limit::kNone && !m_notifying && std::this_thread::get_id() == m_notifyThread) Notify(due);
  }
  return {m_seconds, m_microseconds};
}

void CPlayTime::Notify(Limit limit) {
  // Set for the whole round and cleared even if a listener throws; a GetTime called from a
  // listener then does not start another round.
  struct Flag {
    bool& flag;
    explicit Flag(bool& f) : flag(f) { flag = true; }
    ~Flag() { flag = false; }
  } notifying(m_notifying);
  const int seconds = limit == Limit::kEnd ? m_endSeconds : m_startSeconds;
  const int microseconds = limit == Limit::kEnd ? m_endMicroseconds : m_startMicroseconds;
  // A listener may remove listeners (its own range going away): a snapshot, each checked again.
  const std::vector<IPlayTimeLimitListener*> listeners(m_limitListeners.begin(), m_limitListeners.end());
  for (IPlayTimeLimitListener* listener : listeners) {
    if (m_limitListeners.count(listener) == 0) continue;
    if (limit == Limit::kEnd)
      listener->OnReachedEnd(seconds, microseconds);
    else
      listener->OnReachedStart(seconds, microseconds);
  }
}

void CPlayTime::SetTime(int seconds, int microseconds) {
  CSectionLock lock(m_lock);
  m_seconds = seconds;
  m_microseconds = microseconds;
  m_startSeconds = m_startMicroseconds = m_endSeconds = m_endMicroseconds = 0;
  m_reachedStart = m_reachedEnd = m_rangeSet = false;
  m_tickBase = platform::timeGetTime();
}

// Unlike SetTime, this keeps the range, so a running clock carries on from the new position.
void CPlayTime::MoveTime(int seconds, int microseconds) {
  CSectionLock lock(m_lock);
  m_seconds = seconds;
  m_microseconds = microseconds;
  m_tickBase = platform::timeGetTime();
}

void CPlayTime::SetRange(int startSeconds, int /*startMicroseconds*/, int endSeconds, int /*endMicroseconds*/) {
  CSectionLock lock(m_lock);
  m_startSeconds = startSeconds;
  m_startMicroseconds = 0;
  m_endSeconds = endSeconds;
  m_endMicroseconds = 0;
  m_rangeSet = true;
}

bool CPlayTime::HasRange() {
  CSectionLock lock(m_lock);
  return m_rangeSet;
}

void CPlayTime::SetDataReady(bool ready) {
  CSectionLock lock(m_lock);
  // Waiting time is not played: the base restarts only on the change to ready. A repeated true
  // leaves it alone, or the time since the last GetTime would be lost.
  if (ready && !m_dataReady) m_tickBase = platform::timeGetTime();
  m_dataReady = ready;
  const std::vector<IPlayTimeLimitListener*> listeners(m_limitListeners.begin(), m_limitListeners.end());
  for (IPlayTimeLimitListener* listener : listeners)
    if (m_limitListeners.count(listener) != 0) listener->OnDataReadyChanged(ready);
}

void CPlayTime::AddLimitListener(IPlayTimeLimitListener* listener) {
  CSectionLock lock(m_lock);
  m_limitListeners.insert(listener);
}

void CPlayTime::RemoveLimitListener(IPlayTimeLimitListener* listener) {
  CSectionLock lock(m_lock);
  m_limitListeners.erase(listener);
}

double CPlayTime::GetSpeed() {
  CSectionLock lock(m_lock);
  return m_speed;
}

void CPlayTime::OnSpeedChanged() {
  CSectionLock lock(m_lock);
  if (m_speedHolder != nullptr) m_speed = m_speedHolder->GetSpeed();
}

void CPlayTime::OnStatusChanged(int previousStatus) {
  const int status = m_statusHolder != nullptr ? m_statusHolder->GetStatus() : CPlayerStatus::kNone;
  CSectionLock lock(m_lock);
  switch (status) {
    case CPlayerStatus::kPlay:
    case CPlayerStatus::kReversePlay:
      m_tickBase = platform::timeGetTime();
      m_running.exchange(1);
      break;
    case CPlayerStatus::kPause:
    case CPlayerStatus::kReversePause:
      m_running.exchange(0);
      break;
    default:  // stop or none: park at an end of the range
      m_running.exchange(0);
      // With a range of 100 to 200, a stop after kReversePlay parks at 199.999999 and a stop after
      // another status at 100.
      if (previousStatus == CPlayerStatus::kReversePlay) {
        m_seconds = m_endSeconds - 1;
        m_microseconds = 999999;
      } else {
        m_seconds = m_startSeconds;
        m_microseconds = m_startMicroseconds;
      }
      break;
  }
}
