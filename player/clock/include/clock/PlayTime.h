// The play clock: the one current play position, held to the microsecond. It advances from the
// multimedia time multiplied by the play speed, forwards or backwards by the player status,
// while a range is set and the monitors have their data, and it stops at the ends of the range,
// telling its limit listeners (the time ranges) that an end was reached.
//
// Limit notifications run on the thread that attached the clock (the UI thread, where the time
// ranges live). A query on any other thread advances and clamps the time but tells nobody; the
// next query of the attaching thread that reaches the end tells the listeners, since an end
// notifies on every query that reaches it. Workers that ask for the time while holding their
// own locks therefore never run the ranges' code.
#pragma once

#include "clock/PlayerSpeed.h"
#include "clock/PlayerStatus.h"

#include "platform/mmtimer.h"
#include "platform/sync.h"

#include <atomic>
#include <cstdint>
#include <set>
#include <thread>

// A play time: signed seconds since 1970-01-01 00:00 UTC and microseconds 0..999999.
struct PlayTimeValue {
  std::int32_t seconds = 0;
  std::int32_t microseconds = 0;
  friend bool operator==(const PlayTimeValue&, const PlayTimeValue&) = default;
};

class CPlayTime : public CPlayerSpeed::IPlayerSpeedListener, public CPlayerStatus::IPlayerStatusListener {
 public:
  class IPlayTimeLimitListener {
   public:
    virtual ~IPlayTimeLimitListener() = default;
    virtual void OnReachedStart(int seconds, int microseconds) = 0;
    virtual void OnReachedEnd(int seconds, int microseconds) = 0;
    virtual void OnDataReadyChanged(bool ready) = 0;
  };

  // Holds a 1 ms timer resolution for the clock's lifetime.
  CPlayTime();
  ~CPlayTime() override;
  CPlayTime(const CPlayTime&) = delete;
  CPlayTime& operator=(const CPlayTime&) = delete;

  // Registers with both holders, copies the speed, and stands at local 2005-01-01 00:00:00
  // with no range. The calling thread becomes the thread that limit listeners are told on.
  bool Attach(CPlayerSpeed* speed, CPlayerStatus* status);

  // Advances (while running, data-ready and with a range) and answers the time.
  PlayTimeValue GetTime();
  // Jumps: sets the time, clears the range and the reached flags, restarts the tick base.
  void SetTime(int seconds, int microseconds);
  // Moves the time and restarts the tick base; range and flags stay.
  void MoveTime(int seconds, int microseconds);
  // Stores the range in whole seconds (the microsecond arguments are not used).
  void SetRange(int startSeconds, int startMicroseconds, int endSeconds, int endMicroseconds);
  // Whether a range is set (none after Attach and after every jump).
  bool HasRange();
  // Restarts the tick base on a rising edge; tells every limit listener the value each time.
  void SetDataReady(bool ready);

  void AddLimitListener(IPlayTimeLimitListener* listener);
  void RemoveLimitListener(IPlayTimeLimitListener* listener);

  // The speed the clock really runs at (its own copy of the holder's).
  double GetSpeed();

  void OnSpeedChanged() override;
  void OnStatusChanged(int previousStatus) override;

 private:
  enum class Limit { kNone, kStart, kEnd };
  void Notify(Limit limit);

  std::int32_t m_seconds = 0;
  std::int32_t m_microseconds = 0;
  platform::DWORD m_tickBase = 0;
  double m_speed = 1.0;
  platform::CRITICAL_SECTION m_lock;  // re-entrant; guards everything here but the running flag
  std::int32_t m_startSeconds = 0, m_startMicroseconds = 0;
  std::int32_t m_endSeconds = 0, m_endMicroseconds = 0;
  std::atomic<std::int32_t> m_running{0};
  CPlayerSpeed* m_speedHolder = nullptr;
  CPlayerStatus* m_statusHolder = nullptr;
  bool m_reachedStart = false;
  bool m_reachedEnd = false;
  bool m_dataReady = false;
  bool m_rangeSet = false;
  bool m_notifying = false;
  std::set<IPlayTimeLimitListener*> m_limitListeners;
  std::thread::id m_notifyThread;  // the attaching thread; no notifications before Attach
};
