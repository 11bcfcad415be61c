// Gathers, per camera, whether the monitors could prepare the picture for the current time, and
// lets the clock run only while every one could.
#pragma once

#include "platform/sync.h"

#include <map>
#include <set>

class CPlayTime;

class CMonitorReadyCollector {
 public:
  CMonitorReadyCollector();
  ~CMonitorReadyCollector();
  CMonitorReadyCollector(const CMonitorReadyCollector&) = delete;
  CMonitorReadyCollector& operator=(const CMonitorReadyCollector&) = delete;

  // The clock told of the combined value; not owned, set once after construction.
  void SetClock(CPlayTime* clock);

  // Records a changed value of a key and hands a changed combined value to the clock (with the
  // collector's lock held: collector lock before clock lock).
  void SetReady(int key, bool ready);
  // Forgets every key, tells the clock "not ready", and starts the keys as not ready.
  void Reset(std::set<int> keys);

 private:
  platform::CRITICAL_SECTION m_lock;
  std::map<int, bool> m_ready;
  CPlayTime* m_clock = nullptr;
  bool m_allReady = false;
};
