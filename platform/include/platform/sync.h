// Waitable objects with the timing semantics the libraries were written against: manual- and
// auto-reset events, threads that become signalled when they end, and waits on one or several
// objects with a time-out that answer WAIT_OBJECT_0 + index, WAIT_TIMEOUT or WAIT_FAILED.
// Re-entrant critical sections sit beside them.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace platform {

using DWORD = std::uint32_t;

inline constexpr DWORD INFINITE = 0xFFFFFFFFu;
inline constexpr DWORD WAIT_OBJECT_0 = 0u;
inline constexpr DWORD WAIT_TIMEOUT = 258u;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;
inline constexpr DWORD STILL_ACTIVE = 259u;
inline constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64u;

// Error numbers a failed wait leaves for GetLastSyncError (the Win32 numbers).
inline constexpr DWORD ERROR_INVALID_HANDLE = 6u;
inline constexpr DWORD ERROR_INVALID_PARAMETER = 87u;

// The error of the last failed wait on the calling thread.
DWORD GetLastSyncError();

struct CWaiter;

// Something a thread can wait for. The signalled state of every waitable object is kept under
// one process-wide mutex, so that a wait on several objects sees them all at one instant and an
// auto-reset object is consumed by exactly one waiter.
class CWaitable {
 public:
  CWaitable(const CWaitable&) = delete;
  CWaitable& operator=(const CWaitable&) = delete;
  virtual ~CWaitable();

 protected:
  CWaitable(bool manualReset, bool signalled);
  // Both are called with the process-wide lock held.
  void SignalLocked();
  static std::mutex& Lock();

 private:
  friend DWORD WaitForMultipleObjects(DWORD, CWaitable* const*, bool, DWORD);
  bool m_manualReset;
  bool m_signalled;
  std::vector<CWaiter*> m_waiters;

 protected:
  bool IsSignalledLocked() const { return m_signalled; }
  void ClearLocked() { m_signalled = false; }
};

// An event: manual-reset events stay signalled until Reset; auto-reset events release one
// waiter and reset themselves.
class CEvent final : public CWaitable {
 public:
  CEvent(bool manualReset, bool initialState);
  void Set();
  void Reset();
};

// Makes an event; null when it cannot be made (the caller reports the failure).
std::unique_ptr<CEvent> CreateEvent(bool manualReset, bool initialState);

// Waits until the object is signalled or the time (milliseconds, INFINITE allowed) runs out.
// WAIT_OBJECT_0, WAIT_TIMEOUT, or WAIT_FAILED for a null object.
DWORD WaitForSingleObject(CWaitable* object, DWORD milliseconds);

// Waits for any (waitAll false: answers WAIT_OBJECT_0 + the lowest signalled index) or all of
// the objects. WAIT_FAILED for no objects, more than MAXIMUM_WAIT_OBJECTS or a null object.
DWORD WaitForMultipleObjects(DWORD count, CWaitable* const* objects, bool waitAll,
                             DWORD milliseconds);

// A re-entrant mutual exclusion: the thread that holds it may enter it again and must leave it
// as often as it entered.
struct CRITICAL_SECTION {
  std::recursive_mutex mutex;
};

void InitializeCriticalSection(CRITICAL_SECTION* section);
void DeleteCriticalSection(CRITICAL_SECTION* section);
void EnterCriticalSection(CRITICAL_SECTION* section);
bool TryEnterCriticalSection(CRITICAL_SECTION* section);
void LeaveCriticalSection(CRITICAL_SECTION* section);

}  // namespace platform
