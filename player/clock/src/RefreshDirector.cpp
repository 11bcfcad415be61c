/*
 * Calls a listener's OnTick periodically on a worker thread of its own. Start creates the thread
 * idle; Resume sets the run event, which sends the worker into Execute, and Stop resets it, which
 * ends the tick loop and returns the worker to its wait. A tick already under way still finishes
 * after Stop.
 */
#include "clock/RefreshDirector.h"

#include "platform/mmtimer.h"

#include <algorithm>
#include <chrono>
#include <thread>

CRefreshDirector::CRefreshDirector() = default;

CRefreshDirector::~CRefreshDirector() {
  if (!m_worker) return;
  // Execute's loop watches only the run event, so this must be reset for the worker to get back to
  // the wait that sees the shutdown.
  m_runEvent->Reset();
  m_shutdownEvent->Set();
  // The loop ends at the next timer expiry; the worker is joined whatever the wait answers.
  platform::WaitForSingleObject(m_worker.get(), 10000);
  m_worker.reset();
}

bool CRefreshDirector::Start(IRefreshDirectorListener* listener) {
  if (m_worker) return false;
  m_runEvent = platform::CreateEvent(true, false);
  m_shutdownEvent = platform::CreateEvent(true, false);
  if (!m_runEvent || !m_shutdownEvent) return false;
  m_listener = listener;
  m_worker = platform::CThread::Begin(&CRefreshDirector::WorkerProcedure, this);
  return m_worker != nullptr;
}

void CRefreshDirector::Resume() {
  if (m_runEvent) m_runEvent->Set();
}

void CRefreshDirector::Stop() {
  if (m_runEvent) m_runEvent->Reset();
}

unsigned CRefreshDirector::WorkerProcedure(void* self) {
  auto* director = static_cast<CRefreshDirector*>(self);
  // Shutdown comes first because the wait reports the lowest signalled index, so it wins when both
  // events are set.
  platform::CWaitable* const objects[] = {director->m_shutdownEvent.get(), director->m_runEvent.get()};
  for (;;) {
    const platform::DWORD woken = platform::WaitForMultipleObjects(2, objects, false, platform::INFINITE);
    if (woken != platform::WAIT_OBJECT_0 + 1) return 0;  // shut down (or a failed wait)
    director->Execute();
  }
}

unsigned CRefreshDirector::Execute() {
  const std::unique_ptr<platform::CEvent> timerEvent = platform::CreateEvent(false, false);
  if (!timerEvent) return 0;
  platform::TIMECAPS caps{};
  platform::UINT period = m_period;
  // A period below the device minimum would be refused: asked for 1 ms with a minimum of 5, the
  // timer runs at 5.
  if (platform::timeGetDevCaps(&caps, sizeof caps) == platform::TIMERR_NOERROR)
    period = std::max<platform::UINT>(period, caps.wPeriodMin);
  const bool raised = platform::timeBeginPeriod(period) == platform::TIMERR_NOERROR;
  const platform::UINT timer = platform::timeSetEvent(
      period, 10, timerEvent.get(), platform::TIME_PERIODIC | platform::TIME_CALLBACK_EVENT_SET);
  if (timer == 0) {
    // No timer: back off for a period (the run event is still set) instead of spinning.
    if (raised) platform::timeEndPeriod(period);
    platform::WaitForSingleObject(m_shutdownEvent.get(), period);
    return 0;
  }
  platform::WaitForSingleObject(timerEvent.get(), platform::INFINITE);
  while (platform::WaitForSingleObject(m_runEvent.get(), 0) == platform::WAIT_OBJECT_0) {
    if (m_listener != nullptr) m_listener->OnTick();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    platform::WaitForSingleObject(timerEvent.get(), platform::INFINITE);
  }
  // The timer sets timerEvent, so it is stopped before the event is destroyed on return.
  platform::timeKillEvent(timer);
  if (raised) platform::timeEndPeriod(period);
  return 0;
}
