// The play speed (0.5, 1, 2, 5 or 20). Listeners hear every change and read the new value.
#pragma once

#include "platform/sync.h"

#include <atomic>
#include <set>

class CPlayerSpeed {
 public:
  class IPlayerSpeedListener {
   public:
    virtual ~IPlayerSpeedListener() = default;
    virtual void OnSpeedChanged() = 0;
  };

  CPlayerSpeed();
  ~CPlayerSpeed();
  CPlayerSpeed(const CPlayerSpeed&) = delete;
  CPlayerSpeed& operator=(const CPlayerSpeed&) = delete;

  double GetSpeed() const { return m_speed.load(); }
  // Stores a different speed (exact comparison) and tells every listener, in set order.
  void SetSpeed(double speed);

  void AddListener(IPlayerSpeedListener* listener);
  void RemoveListener(IPlayerSpeedListener* listener);

 private:
  std::set<IPlayerSpeedListener*> m_listeners;
  mutable platform::CRITICAL_SECTION m_lock;  // the listener set only
  std::atomic<double> m_speed{1.0};
};
