/*
 * Holds the playing speed and tells its listeners when it changes, outside the lock so that they
 * may call back.
 */
#include "clock/PlayerSpeed.h"

#include "SectionLock.h"

#include <vector>

CPlayerSpeed::CPlayerSpeed() { platform::InitializeCriticalSection(&m_lock); }

CPlayerSpeed::~CPlayerSpeed() { platform::DeleteCriticalSection(&m_lock); }

void CPlayerSpeed::SetSpeed(double speed) {
  if (m_speed.exchange(speed) == speed) return;
  std::vector<IPlayerSpeedListener*> listeners;
  {
    CSectionLock lock(m_lock);
    listeners.assign(m_listeners.begin(), m_listeners.end());
  }
  // Membership is checked again before each call, because an earlier listener may have removed a
  // later one, which may no longer exist.
  for (IPlayerSpeedListener* listener : listeners) {
    bool present;
    {
      CSectionLock lock(m_lock);
      present = m_listeners.count(listener) != 0;
    }
    if (present) listener->OnSpeedChanged();
  }
}

void CPlayerSpeed::AddListener(IPlayerSpeedListener* listener) {
  CSectionLock lock(m_lock);
  m_listeners.insert(listener);
}

void CPlayerSpeed::RemoveListener(IPlayerSpeedListener* listener) {
  CSectionLock lock(m_lock);
  m_listeners.erase(listener);
}
