/*
 * Provides the Windows multimedia timer calls with one thread per timer. timeSetEvent starts a
 * CTimer and registers it under an id; its thread sets the caller's event at each deadline, and
 * timeKillEvent unregisters it and joins the thread. A one-shot timer also stays registered after
 * firing until it is killed. Period requests are merely counted and do not change how timers run.
 */
#include "platform/mmtimer.h"

#include "platform/thread.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <new>

namespace platform {

namespace {

constexpr UINT kMaximumPeriod = 1000000;

std::atomic<TickSource> g_tickSource{nullptr};
std::atomic<UINT> g_minimumPeriod{1};

// The locks and maps are local statics, built on first use, so they work even when called during
// static initialisation elsewhere.
std::mutex& PeriodLock() {
  static std::mutex mutex;
  return mutex;
}
std::map<UINT, int>& PeriodRequests() {
  static std::map<UINT, int> requests;
  return requests;
}

// One timer: a thread that sleeps until each deadline and sets the event, until stopped.
class CTimer {
 public:
  CTimer(UINT delay, CEvent* event, bool periodic)
      : m_period(std::chrono::milliseconds(delay)), m_event(event), m_periodic(periodic) {}

  bool Start() {
    m_thread = CThread::Begin(&CTimer::Procedure, this);
    return m_thread != nullptr;
  }

  // Once this returns the thread has ended and no longer touches the event, so the event must live
  // at least that long.
  void Stop() {
    {
      // Setting the flag under the mutex keeps the wake-up from falling between the thread's check
      // and its wait.
      std::lock_guard<std::mutex> lock(m_mutex);
      m_stopped = true;
    }
    m_wake.notify_all();
    if (m_thread) m_thread->Join();
  }

 private:
  using Clock = std::chrono::steady_clock;

  static unsigned Procedure(void* self) {
    static_cast<CTimer*>(self)->Run();
    return 0;
  }

  void Run() {
    const Clock::time_point start = Clock::now();
    std::int64_t expiry = 1;
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
      const Clock::time_point deadline = start + m_period * expiry;
      // A stop wins over a deadline that has passed too: the wait returns the flag's value, so the
      // event is not set.
      if (m_wake.wait_until(lock, deadline, [this] { return m_stopped; })) return;
      m_event->Set();
      if (!m_periodic) return;
      // The next deadline on the original grid; expiries missed while the thread was not
      // scheduled are dropped rather than fired in a burst.
      const auto late = Clock::now() - start;
      // With a 10 ms period, waking for expiry 3 at 57 ms gives max(4, 5 + 1) = 6, so the next
      // deadline is 60 ms. Waking on time at 30 ms gives 4.
      expiry = std::max<std::int64_t>(expiry + 1, late / m_period + 1);
    }
  }

  const Clock::duration m_period;
  CEvent* const m_event;
  const bool m_periodic;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  bool m_stopped = false;
  std::unique_ptr<CThread> m_thread;
};

std::mutex& TimerLock() {
  static std::mutex mutex;
  return mutex;
}
std::map<UINT, std::unique_ptr<CTimer>>& Timers() {
  static std::map<UINT, std::unique_ptr<CTimer>> timers;
  return timers;
}
UINT g_lastTimerId = 0;  // under TimerLock

}  // namespace

DWORD timeGetTime() {
  if (const TickSource source = g_tickSource.load()) return source();
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  // The cast wraps after 2^32 ms, about 49.7 days, so callers should compare ticks by unsigned
  // subtraction.
  return DWORD(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

MMRESULT timeGetDevCaps(TIMECAPS* caps, UINT size) {
  if (caps == nullptr || size < sizeof(TIMECAPS)) return MMSYSERR_INVALPARAM;
  caps->wPeriodMin = g_minimumPeriod.load();
  caps->wPeriodMax = kMaximumPeriod;
  return TIMERR_NOERROR;
}

MMRESULT timeBeginPeriod(UINT period) {
  if (period < g_minimumPeriod.load() || period > kMaximumPeriod) return TIMERR_NOCANDO;
  std::lock_guard<std::mutex> lock(PeriodLock());
  ++PeriodRequests()[period];
  return TIMERR_NOERROR;
}

// Must be paired with a timeBeginPeriod of the same value. Entries are erased at zero, so the
// counts in the map stay positive.
MMRESULT timeEndPeriod(UINT period) {
  std::lock_guard<std::mutex> lock(PeriodLock());
  auto it = PeriodRequests().find(period);
  if (it == PeriodRequests().end()) return TIMERR_NOCANDO;
  if (--it->second == 0) PeriodRequests().erase(it);
  return TIMERR_NOERROR;
}

// Returns the timer's id, or 0 on failure. Setting an event is the one kind of notification
// accepted, so that flag is required.
UINT timeSetEvent(UINT delay, UINT /*resolution*/, CEvent* event, UINT flags) {
  if (event == nullptr || (flags & ~(TIME_PERIODIC | TIME_CALLBACK_EVENT_SET)) != 0 ||
      (flags & TIME_CALLBACK_EVENT_SET) == 0)
    return 0;
  // The minimum is at least 1, so a zero delay is refused; Run divides by the period.
  if (delay < g_minimumPeriod.load() || delay > kMaximumPeriod) return 0;
  std::unique_ptr<CTimer> timer(new (std::nothrow) CTimer(delay, event, (flags & TIME_PERIODIC) != 0));
  if (!timer || !timer->Start()) return 0;
  std::lock_guard<std::mutex> lock(TimerLock());
  UINT id = g_lastTimerId;
  // After the counter wraps, 0 is skipped because it means failure, and so are ids still
  // registered.
  do {
    ++id;
  } while (id == 0 || Timers().count(id) != 0);
  g_lastTimerId = id;
  Timers().emplace(id, std::move(timer));
  return id;
}

MMRESULT timeKillEvent(UINT id) {
  std::unique_ptr<CTimer> timer;
  {
    std::lock_guard<std::mutex> lock(TimerLock());
    auto it = Timers().find(id);
    if (it == Timers().end()) return MMSYSERR_INVALPARAM;
    // Taking ownership under the lock means that, of two calls with the same id, one stops the
    // timer and the other gets an error.
    timer = std::move(it->second);
    Timers().erase(it);
  }
  timer->Stop();  // outside the registry lock: other timers keep working while this one joins
  return TIMERR_NOERROR;
}

void SetTickSourceForTest(TickSource source) { g_tickSource.store(source); }

// Zero is raised to 1 to keep zero-length periods out of the timers.
void SetMinimumTimerPeriodForTest(UINT period) { g_minimumPeriod.store(period == 0 ? 1 : period); }

int GetTimerPeriodRequests(UINT period) {
  std::lock_guard<std::mutex> lock(PeriodLock());
  auto it = PeriodRequests().find(period);
  return it == PeriodRequests().end() ? 0 : it->second;
}

int GetTimerPeriodRequests() {
  std::lock_guard<std::mutex> lock(PeriodLock());
  int total = 0;
  for (const auto& [period, count] : PeriodRequests()) total += count;
  return total;
}

}  // namespace platform
