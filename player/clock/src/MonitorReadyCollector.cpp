/*
 * Folds the readiness of several keyed sources into one flag and passes it to the clock only when
 * the combined answer changes, or on Reset.
 */
#include "clock/MonitorReadyCollector.h"

#include "clock/PlayTime.h"

#include "SectionLock.h"

CMonitorReadyCollector::CMonitorReadyCollector() { platform::InitializeCriticalSection(&m_lock); }

CMonitorReadyCollector::~CMonitorReadyCollector() { platform::DeleteCriticalSection(&m_lock); }

void CMonitorReadyCollector::SetClock(CPlayTime* clock) {
  CSectionLock lock(m_lock);
  m_clock = clock;
}

void CMonitorReadyCollector::SetReady(int key, bool ready) {
  CSectionLock lock(m_lock);
  auto it = m_ready.find(key);
  const bool old = it != m_ready.end() && it->second;
  if (ready == old) return;
  m_ready[key] = ready;
  bool combined = ready;
  // One false entry is enough: after a reset with keys 1 and 2, SetReady(1, true) still gives
  // false and returns below; SetReady(2, true) then tells the clock true.
  for (const auto& [k, value] : m_ready) {
    if (!value) {
      combined = false;
      break;
    }
  }
  if (combined == m_allReady) return;
  m_allReady = combined;
  if (m_clock != nullptr) m_clock->SetDataReady(combined);
}

void CMonitorReadyCollector::Reset(std::set<int> keys) {
  CSectionLock lock(m_lock);
  m_ready.clear();
  m_allReady = false;
  if (m_clock != nullptr) m_clock->SetDataReady(false);
  for (int key : keys) m_ready.emplace(key, false);
}
