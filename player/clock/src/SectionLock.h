// Enters a critical section for a scope.
#pragma once

#include "platform/sync.h"

class CSectionLock {
 public:
  explicit CSectionLock(platform::CRITICAL_SECTION& section) : m_section(section) {
    platform::EnterCriticalSection(&m_section);
  }
  ~CSectionLock() { platform::LeaveCriticalSection(&m_section); }
  // A copy would leave the section a second time for one entry. The section must outlive the lock,
  // which holds a reference.
  CSectionLock(const CSectionLock&) = delete;
  CSectionLock& operator=(const CSectionLock&) = delete;

 private:
  platform::CRITICAL_SECTION& m_section;
};
