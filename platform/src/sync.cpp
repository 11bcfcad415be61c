/*
 * Waitable objects here share one process-wide mutex, and each blocked wait has its own condition
 * variable. A wait first tests its objects under that mutex; if they do not satisfy it, the thread
 * adds a CWaiter to each object's list and sleeps. SignalLocked sets the flag and wakes the listed
 * waiters, which test again and consume auto-reset signals themselves. Since test, registration
 * and signalling happen under the same lock, no signal can slip in between the test and the sleep.
 */
#include "platform/sync.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <new>

namespace platform {

// One waiting thread: woken by any of the objects it registered with.
struct CWaiter {
  std::condition_variable cv;
};

namespace {

thread_local DWORD t_lastError = 0;

DWORD Fail(DWORD error) {
  t_lastError = error;
  return WAIT_FAILED;
}

}  // namespace

DWORD GetLastSyncError() { return t_lastError; }

// A single mutex for all objects lets a wait test and consume several of them as one step.
std::mutex& CWaitable::Lock() {
  static std::mutex mutex;
  return mutex;
}

CWaitable::CWaitable(bool manualReset, bool signalled)
    : m_manualReset(manualReset), m_signalled(signalled) {}

CWaitable::~CWaitable() = default;

// The caller must hold Lock(). One thread sleeps on each waiter's variable, so notify_one is
// enough. With an auto-reset object, the first woken thread to get the lock takes the signal and
// the others sleep on.
void CWaitable::SignalLocked() {
  m_signalled = true;
  for (CWaiter* waiter : m_waiters) waiter->cv.notify_one();
}

CEvent::CEvent(bool manualReset, bool initialState) : CWaitable(manualReset, initialState) {}

void CEvent::Set() {
  std::lock_guard<std::mutex> lock(Lock());
  SignalLocked();
}

void CEvent::Reset() {
  std::lock_guard<std::mutex> lock(Lock());
  ClearLocked();
}

std::unique_ptr<CEvent> CreateEvent(bool manualReset, bool initialState) {
  return std::unique_ptr<CEvent>(new (std::nothrow) CEvent(manualReset, initialState));
}

DWORD WaitForSingleObject(CWaitable* object, DWORD milliseconds) {
  return WaitForMultipleObjects(1, &object, false, milliseconds);
}

DWORD WaitForMultipleObjects(DWORD count, CWaitable* const* objects, bool waitAll,
                             DWORD milliseconds) {
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || objects == nullptr)
    return Fail(ERROR_INVALID_PARAMETER);
  for (DWORD i = 0; i < count; ++i)
    if (objects[i] == nullptr) return Fail(ERROR_INVALID_HANDLE);

  using Clock = std::chrono::steady_clock;
  const bool forever = milliseconds == INFINITE;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(forever ? 0 : milliseconds);

  std::unique_lock<std::mutex> lock(CWaitable::Lock());
  // Answers the result when the wait is satisfied, consuming auto-reset objects.
  auto satisfied = [&](DWORD* result) {
    if (waitAll) {
      for (DWORD i = 0; i < count; ++i)
        if (!objects[i]->m_signalled) return false;
      // A second pass, so that a wait for all consumes nothing until every object is signalled.
      for (DWORD i = 0; i < count; ++i)
        if (!objects[i]->m_manualReset) objects[i]->m_signalled = false;
      *result = WAIT_OBJECT_0;
      return true;
    }
    // The lowest index wins: with objects 1 and 2 signalled, the result is WAIT_OBJECT_0 + 1 and
    // object 2 keeps its signal.
    for (DWORD i = 0; i < count; ++i) {
      if (objects[i]->m_signalled) {
        if (!objects[i]->m_manualReset) objects[i]->m_signalled = false;
        *result = WAIT_OBJECT_0 + i;
        return true;
      }
    }
    return false;
  };

  DWORD result = WAIT_TIMEOUT;
  if (satisfied(&result)) return result;
  if (!forever && milliseconds == 0) return WAIT_TIMEOUT;

  CWaiter waiter;
  for (DWORD i = 0; i < count; ++i) objects[i]->m_waiters.push_back(&waiter);
  bool done = false;
  while (!done) {
    if (forever) {
      waiter.cv.wait(lock);
    } else if (waiter.cv.wait_until(lock, deadline) == std::cv_status::timeout) {
      // A signal may arrive just as the deadline passes, so the objects are tested once more
      // before the timeout is reported.
      done = satisfied(&result);
      if (!done) result = WAIT_TIMEOUT;
      break;
    }
    done = satisfied(&result);
  }
  // The waiter lives on this stack frame, so its pointer must leave every list before the return,
  // while the lock is still held.
  for (DWORD i = 0; i < count; ++i) {
    auto& list = objects[i]->m_waiters;
    list.erase(std::remove(list.begin(), list.end(), &waiter), list.end());
  }
  return result;
}

void InitializeCriticalSection(CRITICAL_SECTION*) {}
void DeleteCriticalSection(CRITICAL_SECTION*) {}
void EnterCriticalSection(CRITICAL_SECTION* section) { section->mutex.lock(); }
bool TryEnterCriticalSection(CRITICAL_SECTION* section) { return section->mutex.try_lock(); }
void LeaveCriticalSection(CRITICAL_SECTION* section) { section->mutex.unlock(); }

}  // namespace platform
