/*
 * A worker thread that calls clients back when their objects are signalled or their timers fall
 * due. Run takes a snapshot of the entry table, waits on it without m_mutex, and then hands one
 * object at a time to Dispatch. Other threads change the table under m_mutex and set m_control,
 * the first object of each wait, so that the worker takes a new snapshot. m_changed carries news
 * the other way: thread started, call finished, wait left. Initialize must succeed before anything
 * is served, and Shutdown ends the thread and closes the remaining entries.
 */
#include "platform/worker_thread.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

namespace ATL {

namespace {

// Monotonic nanoseconds: timers are due to the nanosecond and waits round up, so a timer never
// fires before its time.
std::int64_t NowNanoseconds() {
  using namespace std::chrono;
  return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

constexpr std::int64_t kNanosecondsPerMillisecond = 1000000;

}  // namespace

CWorkerThread::CWorkerThread() : m_control(platform::CreateEvent(false, false)) {}

CWorkerThread::~CWorkerThread() { Shutdown(platform::INFINITE); }

HRESULT CWorkerThread::Initialize() {
  std::unique_lock<std::mutex> lock(m_mutex);
  if (m_thread) return E_UNEXPECTED;
  if (!m_control) return E_FAIL;
  // The state of an earlier run is cleared first; a stale m_kernelId would end the wait below
  // before the new thread has reported.
  m_shutdown = false;
  m_kernelId = 0;
  m_thread = platform::CThread::Begin(&CWorkerThread::ThreadProc, this);
  if (!m_thread) return E_FAIL;
  // The thread reports its id before it serves anything.
  m_changed.wait(lock, [this] { return m_kernelId != 0; });
  return S_OK;
}

unsigned CWorkerThread::ThreadProc(void* self) {
  static_cast<CWorkerThread*>(self)->Run();
  return 0;
}

bool CWorkerThread::OnWorkerThread() const { return m_thread && std::this_thread::get_id() == m_threadId; }

CWorkerThread::Entry* CWorkerThread::FindLocked(HANDLE object) {
  for (Entry& entry : m_entries)
    if (entry.object == object) return &entry;
  return nullptr;
}

// The caller holds m_mutex. The generation number tells RemoveHandle whether a wait in progress
// began before this change; setting m_control makes such a wait return.
void CWorkerThread::ChangedLocked() {
  ++m_generation;
  m_control->Set();
  m_changed.notify_all();
}

HRESULT CWorkerThread::AddHandle(HANDLE object, IWorkerThreadClient* client, DWORD_PTR parameter) {
  if (!object || !client) return E_INVALIDARG;
  std::lock_guard<std::mutex> lock(m_mutex);
  // Adding a known object again only replaces its client and parameter. The set of waited objects
  // stays the same, so the worker need not be woken.
  if (Entry* entry = FindLocked(object)) {
    entry->client = client;
    entry->parameter = parameter;
    return S_OK;
  }
  // One wait slot belongs to m_control, and timers use none because the worker computes their due
  // times. With a maximum of 64, 63 client objects fit and the next is refused.
  const auto waited = std::count_if(m_entries.begin(), m_entries.end(), [](const Entry& e) { return !e.timer; });
  if (static_cast<DWORD>(waited) + 1 >= platform::MAXIMUM_WAIT_OBJECTS) return E_FAIL;
  m_entries.push_back(Entry{object, client, parameter, false, 0, 0, nullptr});
  ChangedLocked();
  return S_OK;
}

HRESULT CWorkerThread::AddTimer(DWORD intervalMilliseconds, IWorkerThreadClient* client,
                                DWORD_PTR parameter, HANDLE* timer) {
  if (intervalMilliseconds == 0 || !client || !timer) return E_INVALIDARG;
  // The worker does not wait on this event; its address serves as the timer's handle. The entry
  // owns it, which keeps the handle valid until the entry is destroyed.
  std::unique_ptr<platform::CEvent> handle = platform::CreateEvent(true, false);
  if (!handle) return E_OUTOFMEMORY;
  std::lock_guard<std::mutex> lock(m_mutex);
  *timer = handle.get();
  const std::int64_t period = std::int64_t(intervalMilliseconds) * kNanosecondsPerMillisecond;
  m_entries.push_back(Entry{handle.get(), client, parameter, true, period, NowNanoseconds() + period,
                            std::move(handle)});
  ChangedLocked();
  return S_OK;
}

// When called from another thread, this returns only after the worker has stopped using the
// object, because CloseHandle may release it. On the worker thread itself both waits are skipped:
// a client removing its own object from Execute would otherwise wait for itself.
HRESULT CWorkerThread::RemoveHandle(HANDLE object) {
  std::unique_lock<std::mutex> lock(m_mutex);
  const bool other = m_thread && !OnWorkerThread();
  if (other) m_changed.wait(lock, [&] { return m_dispatching != object; });
  auto it = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& e) { return e.object == object; });
  if (it == m_entries.end()) return E_FAIL;
  Entry entry = std::move(*it);
  m_entries.erase(it);
  if (m_pending == object) m_pending = nullptr;
  ChangedLocked();
  if (other) {
    // The thread may still wait on the object with the table it took before the change.
    const std::uint64_t generation = m_generation;
    m_changed.wait(lock, [&] { return !m_running || !(m_inWait && m_waitGeneration < generation); });
  }
  // The client is called without the lock so that it may call back into this class. The local
  // entry still owns a timer's event during the call.
  lock.unlock();
  entry.client->CloseHandle(object);
  return S_OK;
}

HRESULT CWorkerThread::Shutdown(DWORD milliseconds) {
  std::unique_ptr<platform::CThread> thread;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_thread) {
      m_shutdown = true;
      if (m_control) m_control->Set();
      m_changed.notify_all();
      thread = std::move(m_thread);
    }
  }
  HRESULT result = S_OK;
  if (thread) {
    if (platform::WaitForSingleObject(thread.get(), milliseconds) != platform::WAIT_OBJECT_0) result = S_FALSE;
    // The time limit only decides between S_OK and S_FALSE. Join follows in both cases, since the
    // entries must not be closed while the thread could still use them.
    thread->Join();
  }
  std::vector<Entry> entries;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    entries.swap(m_entries);
    m_pending = nullptr;
    m_suspendCount = 0;
    m_kernelId = 0;
    m_shutdown = false;
    ++m_generation;
  }
  for (Entry& entry : entries) entry.client->CloseHandle(entry.object);
  return result;
}

DWORD CWorkerThread::GetThreadId() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_thread ? m_kernelId : 0;
}

bool CWorkerThread::SetThreadPriority(int priority) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_thread) return false;
  m_priority = priority;
  return true;
}

int CWorkerThread::GetThreadPriority() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_priority;
}

// Does not wait for a client call in progress; the worker stops the next time it reaches the gate
// in Run. Calls nest, so two Suspend calls need two Resume calls.
DWORD CWorkerThread::Suspend() {
  std::lock_guard<std::mutex> lock(m_mutex);
  const DWORD previous = m_suspendCount++;
  // Woken from its wait, the thread stops at the gate.
  if (m_control) m_control->Set();
  return previous;
}

DWORD CWorkerThread::Resume() {
  std::lock_guard<std::mutex> lock(m_mutex);
  const DWORD previous = m_suspendCount;
  if (m_suspendCount > 0 && --m_suspendCount == 0) m_changed.notify_all();
  return previous;
}

// Enters and leaves with the lock held but releases it around Execute. Client and parameter are
// copied first, because the table may change meanwhile and leave the entry pointer dangling. An
// object removed since the snapshot is not found and is skipped.
void CWorkerThread::Dispatch(std::unique_lock<std::mutex>& lock, HANDLE object) {
  Entry* entry = FindLocked(object);
  if (!entry) return;
  IWorkerThreadClient* client = entry->client;
  const DWORD_PTR parameter = entry->parameter;
  m_dispatching = object;
  lock.unlock();
  try {
    client->Execute(parameter, object);
  } catch (...) {
    // A client's failure ends its call, not the worker.
  }
  lock.lock();
  m_dispatching = nullptr;
  m_changed.notify_all();
}

void CWorkerThread::Run() {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_threadId = std::this_thread::get_id();
  m_kernelId = static_cast<DWORD>(::syscall(SYS_gettid));
  m_running = true;
  m_changed.notify_all();
  std::vector<HANDLE> objects;
  for (;;) {
    // Shutdown also opens the gate, so a suspended worker can still end.
    m_changed.wait(lock, [this] { return m_shutdown || m_suspendCount == 0; });
    if (m_shutdown) break;
    if (m_pending) {
      const HANDLE object = m_pending;
      m_pending = nullptr;
      Dispatch(lock, object);
      continue;
    }
    // The timer due first, when one is due.
    const std::int64_t now = NowNanoseconds();
    Entry* next = nullptr;
    for (Entry& entry : m_entries)
      if (entry.timer && (!next || entry.due < next->due)) next = &entry;
    if (next && next->due <= now) {
      // The next due time is set before the call, as the entry may be gone afterwards. It normally
      // advances by one period to keep the rhythm, but missed periods are dropped: with period 10,
      // due 100 and now 135, 110 is already past, so the next is 145.
      next->due += next->period;
      if (next->due <= now) next->due = now + next->period;
      Dispatch(lock, next->object);
      continue;
    }
    objects.assign(1, m_control.get());
    for (const Entry& entry : m_entries)
      if (!entry.timer) objects.push_back(entry.object);
    const DWORD timeout =
        next ? static_cast<DWORD>((next->due - now + kNanosecondsPerMillisecond - 1) / kNanosecondsPerMillisecond)
             : platform::INFINITE;
    // Set in the same locked stretch that built the snapshot, so RemoveHandle can tell exactly
    // which table this wait uses.
    m_inWait = true;
    m_waitGeneration = m_generation;
    lock.unlock();
    const DWORD result = platform::WaitForMultipleObjects(static_cast<DWORD>(objects.size()), objects.data(),
                                                          false, timeout);
    lock.lock();
    m_inWait = false;
    m_changed.notify_all();
    if (result == platform::WAIT_FAILED) {
      // Not expected (the table holds live objects only); do not spin.
      m_changed.wait_for(lock, std::chrono::milliseconds(10));
      continue;
    }
    // Index 0 is m_control: the table, the gate or the shutdown flag changed, and the next round
    // looks at them again.
    if (result == platform::WAIT_TIMEOUT || result == platform::WAIT_OBJECT_0) continue;
    const DWORD index = result - platform::WAIT_OBJECT_0;
    if (index >= objects.size()) continue;
    // The wait has already consumed an auto-reset signal, so dropping the index here would lose
    // the event.
    if (m_suspendCount > 0) {
      // Taken from the object while the gate closed: served once it opens.
      m_pending = objects[index];
      continue;
    }
    Dispatch(lock, objects[index]);
  }
  m_running = false;
  m_changed.notify_all();
}

}  // namespace ATL
