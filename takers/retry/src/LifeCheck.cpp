#include "retry/LifeCheck.h"

#include <algorithm>

namespace LiveRetry {

using KestraLib::CCriticalSectionLock;

CLifeChekerThread::~CLifeChekerThread() {
  { CCriticalSectionLock lock(m_lock); }
  StopAndJoin();
}

CLifeChekerThread& CLifeChekerThread::Instance() {
  static CLifeChekerThread instance;
  return instance;
}

void CLifeChekerThread::Add(ILifeCheck* check) {
  bool start = false;
  {
    CCriticalSectionLock lock(m_lock);
    if (std::find(m_list.begin(), m_list.end(), check) == m_list.end()) m_list.push_back(check);
    // A worker that already decided to end (under this lock) will not see the new entry: start
    // another one, which first waits for the ending one.
    if (!m_active) {
      m_active = true;
      start = true;
    }
  }
  if (!start) return;
  std::lock_guard<std::mutex> starting(m_startMutex);
  try {
    Start();
  } catch (...) {
    CCriticalSectionLock lock(m_lock);
    m_active = false;
    throw;
  }
}

void CLifeChekerThread::Remove(ILifeCheck* check) {
  bool emptied = false;
  {
    CCriticalSectionLock lock(m_lock);
    const auto it = std::find(m_list.begin(), m_list.end(), check);
    if (it == m_list.end()) return;
    m_list.erase(it);
    emptied = m_list.empty();
  }
  if (emptied && IsRunning()) BlockWhileRunning(5000);
}

bool CLifeChekerThread::Contains(ILifeCheck* check) {
  CCriticalSectionLock lock(m_lock);
  return std::find(m_list.begin(), m_list.end(), check) != m_list.end();
}

std::size_t CLifeChekerThread::Size() {
  CCriticalSectionLock lock(m_lock);
  return m_list.size();
}

void CLifeChekerThread::ThreadMain() {
  try {
    for (;;) {
      WaitStopOrTimeout(500);
      CCriticalSectionLock lock(m_lock);
      if (IsRequiredStop() || m_list.empty()) {
        m_active = false;
        return;
      }
      for (ILifeCheck* check : m_list) {
        try {
          check->Check();
        } catch (...) {
          // One failing check must not keep the others from being checked.
        }
      }
    }
  } catch (...) {
    CCriticalSectionLock lock(m_lock);
    m_active = false;
  }
}

}  // namespace LiveRetry
