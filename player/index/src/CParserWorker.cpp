#include "CParserWorker.h"

CParserWorker::CParserWorker(platform::CRITICAL_SECTION* resultLock)
    : m_resultLock(resultLock ? resultLock : &m_ownLock) {
  platform::InitializeCriticalSection(&m_ownLock);
}

CParserWorker::~CParserWorker() { platform::DeleteCriticalSection(&m_ownLock); }

bool CParserWorker::Initialize() {
  if (!m_worker.GetStab().HasEvents()) return false;
  if (FAILED(m_worker.Initialize(false))) return false;
  m_event = platform::CreateEvent(false, false);
  if (!m_event) return false;
  if (FAILED(m_worker.AddHandle(m_event.get(), this, 0, 1))) return false;
  m_worker.SetThreadPriority(platform::THREAD_PRIORITY_BELOW_NORMAL);
  return true;
}

void CParserWorker::DropResults() {
  m_stop = true;
  platform::EnterCriticalSection(m_resultLock);
  m_dropped = true;
  platform::LeaveCriticalSection(m_resultLock);
}

void CParserWorker::ShutdownWorker() {
  if (m_event) {
    m_worker.Shutdown(10000);
    m_event.reset();
  }
}
