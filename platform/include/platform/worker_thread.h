// A handle-waiting worker thread: clients register a waitable object (an event) with a client
// object, and whenever the object is signalled the worker calls the client's Execute on its
// own thread. Periodic timers are served the same way. The wait covers at most
// MAXIMUM_WAIT_OBJECTS objects, one of them the worker's own control event.
//
// Linux cannot end or suspend a thread from outside: Shutdown asks the thread to end, waits
// the given time and then joins it (every client must therefore return when asked: stop flags,
// Cancel), and Suspend/Resume close and open a gate that the thread passes before serving
// anything, so that objects signalled while it is closed are served after it opens.
#pragma once

#include "platform/com/types.h"
#include "platform/sync.h"
#include "platform/thread.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

// A waitable object as clients name it; events are CEvent.
using HANDLE = CWaitable*;
using DWORD_PTR = std::uintptr_t;

inline constexpr int THREAD_PRIORITY_LOWEST = -2;
inline constexpr int THREAD_PRIORITY_BELOW_NORMAL = -1;
inline constexpr int THREAD_PRIORITY_NORMAL = 0;
inline constexpr int THREAD_PRIORITY_ABOVE_NORMAL = 1;

}  // namespace platform

namespace ATL {

using platform::DWORD_PTR;
using platform::HANDLE;

class IWorkerThreadClient {
 public:
  virtual ~IWorkerThreadClient() = default;
  // The object was signalled (or the timer is due); runs on the worker thread.
  virtual HRESULT Execute(DWORD_PTR parameter, HANDLE object) = 0;
  // The object is no longer served (RemoveHandle, or Shutdown for each one left).
  virtual HRESULT CloseHandle(HANDLE object) = 0;
};

class CWorkerThread {
 public:
  CWorkerThread();
  // Shuts the thread down (without a time limit) when it still runs.
  virtual ~CWorkerThread();
  CWorkerThread(const CWorkerThread&) = delete;
  CWorkerThread& operator=(const CWorkerThread&) = delete;

  // Starts the thread. E_UNEXPECTED when it already runs, E_FAIL when it cannot be started.
  HRESULT Initialize();

  // Serves the object: client->Execute(parameter, object) on the worker whenever it is
  // signalled. An object already registered gets the new client and parameter. E_FAIL when the
  // wait would exceed MAXIMUM_WAIT_OBJECTS, E_INVALIDARG for a null object or client.
  HRESULT AddHandle(HANDLE object, IWorkerThreadClient* client, DWORD_PTR parameter);

  // Stops serving the object and calls the client's CloseHandle(object). Called on another
  // thread, it returns only once the worker no longer waits on the object and no call of the
  // object's client is running, so the object may then be destroyed. E_FAIL when unknown.
  HRESULT RemoveHandle(HANDLE object);

  // A periodic timer: first due one interval after this call, then every interval (late
  // periods are not made up). *timer receives its handle, which belongs to the worker (it goes
  // with RemoveHandle or Shutdown, after the client's CloseHandle). E_INVALIDARG for a zero
  // interval or null pointers.
  HRESULT AddTimer(DWORD intervalMilliseconds, IWorkerThreadClient* client, DWORD_PTR parameter,
                   HANDLE* timer);

  // Asks the thread to end, waits up to the time (INFINITE allowed) and then joins it whatever
  // it does; then calls CloseHandle of every client still registered. S_OK when the thread
  // ended within the time, S_FALSE when the join had to wait longer; S_OK when none ran.
  HRESULT Shutdown(DWORD milliseconds = platform::INFINITE);

  // The thread (signalled once it has ended), null when none was started.
  platform::CThread* GetThreadHandle() const { return m_thread.get(); }
  // The kernel id of the thread, 0 when none runs.
  DWORD GetThreadId() const;
  // Stored as a hint: the worker runs at the process's own priority.
  bool SetThreadPriority(int priority);
  int GetThreadPriority() const;

  // The suspend gate. Answers the previous suspend count. A suspended thread finishes the
  // client call in progress and then serves nothing until the count is back at 0; Shutdown
  // opens the gate.
  DWORD Suspend();
  DWORD Resume();

 private:
  struct Entry {
    HANDLE object;
    IWorkerThreadClient* client;
    DWORD_PTR parameter;
    bool timer;
    std::int64_t period;  // timers: nanoseconds
    std::int64_t due;     // timers: monotonic nanoseconds
    std::unique_ptr<platform::CEvent> owned;  // timers: the handle they are known by
  };

  static unsigned ThreadProc(void* self);
  void Run();
  Entry* FindLocked(HANDLE object);
  bool OnWorkerThread() const;
  // Calls the client of the object (when still registered) without the table lock.
  void Dispatch(std::unique_lock<std::mutex>& lock, HANDLE object);
  void ChangedLocked();

  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<Entry> m_entries;
  std::unique_ptr<platform::CEvent> m_control;  // wakes the thread when the table changes
  std::unique_ptr<platform::CThread> m_thread;
  std::thread::id m_threadId;
  DWORD m_kernelId = 0;
  int m_priority = platform::THREAD_PRIORITY_NORMAL;
  bool m_shutdown = false;
  DWORD m_suspendCount = 0;
  std::uint64_t m_generation = 0;  // table changes so far
  std::uint64_t m_waitGeneration = 0;
  bool m_inWait = false;
  bool m_running = false;
  HANDLE m_dispatching = nullptr;
  HANDLE m_pending = nullptr;  // taken while the gate was closed
};

}  // namespace ATL
