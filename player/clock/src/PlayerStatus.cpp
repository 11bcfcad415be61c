/*
 * Holds the player status as an atomic value and hands each listener the status it replaced, so
 * that a stop can be told apart by what was playing before.
 */
#include "clock/PlayerStatus.h"

#include "SectionLock.h"

#include <vector>

CPlayerStatus::CPlayerStatus() { platform::InitializeCriticalSection(&m_lock); }

CPlayerStatus::~CPlayerStatus() { platform::DeleteCriticalSection(&m_lock); }

bool CPlayerStatus::IsReverse() const {
  const int status = m_status.load();
  return status == kReversePlay || status == kReversePause;
}

void CPlayerStatus::SetStatus(int status) {
  // The exchange stores the new value before a listener runs, so a listener that reads the status
  // back, as the clock does, no longer sees the old one; setting the same status tells nobody.
  const int previous = m_status.exchange(status);
  if (previous == status) return;
  // A snapshot taken under the lock: listeners run without it and may leave the set meanwhile.
  std::vector<IPlayerStatusListener*> listeners;
  {
    CSectionLock lock(m_lock);
    listeners.assign(m_listeners.begin(), m_listeners.end());
  }
  for (IPlayerStatusListener* listener : listeners) {
    bool present;
    {
      CSectionLock lock(m_lock);
      present = m_listeners.count(listener) != 0;
    }
    if (present) listener->OnStatusChanged(previous);
  }
}

void CPlayerStatus::AddListener(IPlayerStatusListener* listener) {
  CSectionLock lock(m_lock);
  m_listeners.insert(listener);
}

void CPlayerStatus::RemoveListener(IPlayerStatusListener* listener) {
  CSectionLock lock(m_lock);
  m_listeners.erase(listener);
}
