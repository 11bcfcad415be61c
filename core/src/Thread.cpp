#include "KestraLib/Thread.h"

#include "KestraLib/SelfFreeing.h"
#include "WorkerThreadSite.h"
#include "platform/thread.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>

namespace KestraLib {

// Self-freeing: the release function is this library's, so the part goes back to the heap it
// came from whichever library destroys the worker. The lock guards the two object pointers,
// which Start replaces while other threads may ask; shared ownership keeps a thread or event
// alive for a caller that is still waiting on it.
struct CWorkerThread::Impl {
  ReleaseFunction release;
  std::shared_ptr<platform::CThread> thread{};
  std::shared_ptr<platform::CEvent> stopEvent{};
  std::unique_ptr<std::exception> keptError{};
  mutable std::mutex lock{};

  std::shared_ptr<platform::CThread> Thread() const {
    std::lock_guard<std::mutex> guard(lock);
    return thread;
  }
  std::shared_ptr<platform::CEvent> StopEvent() const {
    std::lock_guard<std::mutex> guard(lock);
    return stopEvent;
  }
};

CWorkerThread::CWorkerThread() : m_impl(detail::MakePart<Impl>()) {}

CWorkerThread::~CWorkerThread() {
  // By now the derived class's members are gone: a thread still running would read freed
  // memory. Stopping it here is too late, so the fault ends the process, named.
  if (IsRunning()) {
    std::fputs("CWorkerThread destroyed while its thread runs: the derived class's destructor "
               "must call StopAndJoin\n", stderr);
    std::abort();
  }
  m_impl->stopEvent.reset();
  m_impl->thread.reset();
  m_impl->keptError.reset();
  detail::ReleasePart(m_impl);
}

void CWorkerThread::StopAndJoin() noexcept {
  RequestStop();
  auto thread = m_impl->Thread();
  if (thread && platform::WaitForSingleObject(thread.get(), INFINITE) == platform::WAIT_FAILED) {
    std::fputs("CWorkerThread::StopAndJoin: waiting for the thread failed\n", stderr);
    std::abort();
  }
}

void CWorkerThread::RequestStop() {
  if (auto event = m_impl->StopEvent()) event->Set();
}

bool CWorkerThread::IsRequiredStop() const {
  auto event = m_impl->StopEvent();
  return event && platform::WaitForSingleObject(event.get(), 0) == WAIT_OBJECT_0;
}

void CWorkerThread::BlockWhileRunning(DWORD milliseconds) {
  auto thread = m_impl->Thread();
  if (!thread) return;
  if (platform::WaitForSingleObject(thread.get(), milliseconds) == platform::WAIT_FAILED)
    throw CExceptionWindowsApi(platform::GetLastSyncError(), 127);
}

bool CWorkerThread::IsRunning() const {
  auto thread = m_impl->Thread();
  DWORD code = 0;
  return thread && thread->GetExitCode(&code) && code == platform::STILL_ACTIVE;
}

DWORD CWorkerThread::WaitStopOrTimeout(DWORD milliseconds) {
  const auto thread = m_impl->Thread();
  const auto event = m_impl->StopEvent();
  platform::CWaitable* objects[] = {thread.get(), event.get()};
  const DWORD result = platform::WaitForMultipleObjects(2, objects, false, milliseconds);
  if (result == platform::WAIT_FAILED)
    throw CExceptionWindowsApi(platform::GetLastSyncError(), 159);
  return result;
}

const std::exception* CWorkerThread::GetLastError() const { return m_impl->keptError.get(); }

void CWorkerThread::Start() {
  if (IsRunning()) {
    RequestStop();
    BlockWhileRunning(INFINITE);
  }
  if (auto event = m_impl->StopEvent()) {
    event->Reset();
  } else {
    std::shared_ptr<platform::CEvent> made(platform::CreateEvent(true, false));
    if (!made) kWorkerThreadSite.Throw<CException_FatalSystemError>(83, L"Fail CreateEvent.");
    std::lock_guard<std::mutex> guard(m_impl->lock);
    m_impl->stopEvent = std::move(made);
  }
  std::shared_ptr<platform::CThread> previous;
  {
    std::lock_guard<std::mutex> guard(m_impl->lock);
    previous = std::move(m_impl->thread);
  }
  previous.reset();  // joins the ended run
  // The handle is stored under the lock before the body can ask for it: the procedure takes
  // the same lock first.
  std::lock_guard<std::mutex> guard(m_impl->lock);
  m_impl->thread = platform::CThread::Begin(&CWorkerThread::Procedure, this);
  if (!m_impl->thread)
    kWorkerThreadSite.Throw<CException_FatalSystemError>(100, L"Fail _beginthreadex.");
}

unsigned CWorkerThread::Procedure(void* argument) {
  auto* self = static_cast<CWorkerThread*>(argument);
  { std::lock_guard<std::mutex> started(self->m_impl->lock); }
  std::unique_ptr<std::exception>& kept = self->m_impl->keptError;
  kept.reset();
  try {
    self->ThreadMain();
  } catch (const CException& e) {
    try {
      kept = e.Clone();
    } catch (const std::bad_alloc& failure) {
      kept.reset(new (std::nothrow) std::bad_alloc(failure));
    }
  } catch (const std::bad_alloc& e) {
    kept.reset(new (std::nothrow) std::bad_alloc(e));
  } catch (...) {
    try {
      kept = std::make_unique<CException_LogicError>("", "", -1, nullptr);
    } catch (const std::bad_alloc& failure) {
      kept.reset(new (std::nothrow) std::bad_alloc(failure));
    }
  }
  return 0;
}

}  // namespace KestraLib
