/*
 * Drives one medium's stream as a state machine around an inner thread that it starts but does not
 * run itself. Calls from the host and events from the inner thread enter through Apply, which
 * takes the machine lock, lets the current state choose the next one and moves there. SetEnable
 * comes first, because until it has set a state the requests only record flags and the events are
 * dropped. Waiting and freeing happen outside the lock, since an inner thread needs that lock to
 * deliver its last events before it can end.
 */
#include "DisableThread.h"

#include "DisableThreadImpl.h"
#include "platform/tick.h"

namespace LiveCompose {

using namespace KestraLib;

CDisableThread::CDisableThread(INetworkThreadCallback* client) : m_impl(std::make_unique<Impl>(client)) {}

CDisableThread::~CDisableThread() { Shutdown(); }

// A second call is harmless: after a derived destructor has run it, the base destructor finds no
// thread to wait for and empty holders. If SetEnable failed there is no state either, so the wait
// returns at once.
void CDisableThread::Shutdown() noexcept {
  try {
    RequestStop();
    BlockWhileRunning(INFINITE);
  } catch (...) {
  }
  // The inner threads go first, while the machine still lives: their last events may still be
  // on their way in.
  std::shared_ptr<IThread> inner, parked;
  std::vector<std::shared_ptr<IThread>> freed;
  {
    // Only the ownership moves under the lock. Destroying a thread here could wait for an event
    // that is itself waiting for this lock.
    std::lock_guard<std::recursive_mutex> guard(m_impl->lock);
    inner = std::move(m_impl->inner);
    parked = std::move(m_impl->parked);
    freed.swap(m_impl->dispose);
  }
  inner.reset();
  parked.reset();
  freed.clear();
  WaitFinishNotices();
}

void CDisableThread::SetStarter(IThreadStarter* starter) { m_impl->starter = starter; }

// The start is reported to the client here, once, and not again when a later RequestEnable starts
// another inner thread.
void CDisableThread::SetEnable(bool enable) {
  m_impl->Apply([&] {
    m_impl->enable = enable;
    m_impl->client->OnAfterThreadStart(CTimeStamp());
    m_impl->MoveTo(enable ? static_cast<Impl::State*>(&m_impl->running) : &m_impl->disable);
  });
}

void CDisableThread::RequestStop() {
  m_impl->Apply([&] {
    // Set before the state is asked: a medium already stopping because of a disable stays in its
    // state, and this flag turns its end into a finish.
    m_impl->stop = true;
    if (m_impl->current) m_impl->MoveTo(m_impl->current->RequestStop());
  });
}

bool CDisableThread::IsRequiredStop() const {
  std::lock_guard<std::recursive_mutex> guard(m_impl->lock);
  return m_impl->stop;
}

bool CDisableThread::IsRunning() const {
  std::lock_guard<std::recursive_mutex> guard(m_impl->lock);
  return m_impl->current && m_impl->current->IsRunning();
}

// Loops because the inner thread can be replaced during the wait, when a medium is switched off
// and on again. A disabled or finished medium has no target, so the call returns at once.
void CDisableThread::BlockWhileRunning(DWORD milliseconds) {
  const std::uint64_t start = platform::GetTickCount64();
  std::shared_ptr<IThread> waited;
  for (;;) {
    std::shared_ptr<IThread> target;
    {
      std::lock_guard<std::recursive_mutex> guard(m_impl->lock);
      if (m_impl->current) target = m_impl->current->WaitTarget();
    }
    // Nothing to wait for, or the thread waited for is still the one that ended.
    if (!target || target == waited) return;
    DWORD left = milliseconds;
    if (milliseconds != INFINITE) {
      // With a limit of 500, a first wait of 200 leaves 300 for the next thread; after 600 the
      // rest is 0 instead of an unsigned wrap.
      const std::uint64_t spent = platform::GetTickCount64() - start;
      left = spent >= milliseconds ? 0 : DWORD(milliseconds - spent);
    }
    target->BlockWhileRunning(left);
    if (target->IsRunning()) return;  // the time ran out
    waited = std::move(target);
  }
}

void CDisableThread::RequestEnable() {
  m_impl->Apply([&] {
    // While the old inner thread is still stopping, only this flag changes; the disable state
    // reads it on entry and goes straight on to running.
    m_impl->enable = true;
    if (m_impl->current) m_impl->MoveTo(m_impl->current->Enable());
  });
}

void CDisableThread::RequestDisable() {
  m_impl->Apply([&] {
    m_impl->enable = false;
    if (m_impl->current) m_impl->MoveTo(m_impl->current->Disable());
  });
}

void CDisableThread::AddFinishListener(const std::vector<CDisableThread*>& threads) {
  std::lock_guard<std::recursive_mutex> guard(m_impl->lock);
  m_impl->finishList.insert(m_impl->finishList.end(), threads.begin(), threads.end());
}

void CDisableThread::WaitFinishNotices() {
  std::unique_lock<std::mutex> guard(m_impl->noticeMutex);
  m_impl->noticeDone.wait(guard, [&] { return m_impl->notices == 0; });
}

#define KESTRA_DISABLE_EVENT(Name, ...)                                                   \
  m_impl->Apply([&] {                                                                     \
    if (m_impl->current) m_impl->MoveTo(m_impl->current->Name(__VA_ARGS__));              \
  })

void CDisableThread::OnAfterThreadStart(const CTimeStamp& t) { KESTRA_DISABLE_EVENT(OnAfterThreadStart, t); }
void CDisableThread::OnEnterEnable(const CTimeStamp& t) { KESTRA_DISABLE_EVENT(OnEnterEnable, t); }
void CDisableThread::OnEnterConnect(const CTimeStamp& t) { KESTRA_DISABLE_EVENT(OnEnterConnect, t); }
void CDisableThread::OnEnterWork(const CTimeStamp& t) { KESTRA_DISABLE_EVENT(OnEnterWork, t); }
void CDisableThread::OnEnterCleanup(const CTimeStamp& t) { KESTRA_DISABLE_EVENT(OnEnterCleanup, t); }
void CDisableThread::OnEnterSleep(const CTimeStamp& t, const std::exception* e) {
  KESTRA_DISABLE_EVENT(OnEnterSleep, t, e);
}
void CDisableThread::OnBeforeThreadStop(const CTimeStamp& t, const std::exception* e) {
  KESTRA_DISABLE_EVENT(OnBeforeThreadStop, t, e);
}
void CDisableThread::OnEnterDisable(const CTimeStamp& t) { KESTRA_DISABLE_EVENT(OnEnterDisable, t); }

#undef KESTRA_DISABLE_EVENT

INetworkThreadCallback* CDisableThread::GetCallback() {
  INetworkThreadCallback* out = nullptr;
  m_impl->Apply([&] {
    if (m_impl->current) m_impl->MoveTo(m_impl->current->GetCallback(out));
  });
  return out;
}

const std::exception* CDisableThread::GetStoredError() const {
  std::lock_guard<std::recursive_mutex> guard(m_impl->lock);
  return m_impl->stored.get();
}

}  // namespace LiveCompose
