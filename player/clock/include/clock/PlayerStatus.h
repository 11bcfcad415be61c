// What the user asked the player to do: play, reverse play, pause, stop. Listeners hear every
// change, with the status that was in force before it.
#pragma once

#include "platform/sync.h"

#include <atomic>
#include <set>

class CPlayerStatus {
 public:
  enum : int { kStop = 0, kPlay = 1, kReversePlay = 2, kPause = 3, kReversePause = 4, kNone = 5 };

  class IPlayerStatusListener {
   public:
    virtual ~IPlayerStatusListener() = default;
    virtual void OnStatusChanged(int previousStatus) = 0;
  };

  CPlayerStatus();
  ~CPlayerStatus();
  CPlayerStatus(const CPlayerStatus&) = delete;
  CPlayerStatus& operator=(const CPlayerStatus&) = delete;

  int GetStatus() const { return m_status.load(); }
  // Reverse play or reverse pause.
  bool IsReverse() const;
  // Stores a different status and tells every listener, in set order, on the caller's thread.
  void SetStatus(int status);

  void AddListener(IPlayerStatusListener* listener);
  void RemoveListener(IPlayerStatusListener* listener);

 private:
  std::set<IPlayerStatusListener*> m_listeners;
  mutable platform::CRITICAL_SECTION m_lock;  // the listener set only
  // Read by the clock on worker threads while the UI thread changes it.
  std::atomic<int> m_status{kNone};
};
