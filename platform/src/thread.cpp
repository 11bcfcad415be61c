/*
 * Runs a procedure on a std::thread and makes its end something other threads can wait for. Begin
 * starts Run, which stores the exit code and then signals the object; being manual-reset, it stays
 * signalled for every later wait.
 */
#include "platform/thread.h"

#include <new>
#include <system_error>

namespace platform {

CThread::CThread() : CWaitable(true, false) {}

std::unique_ptr<CThread> CThread::Begin(Procedure procedure, void* argument) {
  std::unique_ptr<CThread> thread(new (std::nothrow) CThread());
  if (!thread) return nullptr;
  try {
    thread->m_thread = std::thread(&CThread::Run, thread.get(), procedure, argument);
  } catch (const std::system_error&) {
    return nullptr;
  }
  return thread;
}

// Code and signal change under one lock, so a thread released by the signal reads the final exit
// code.
void CThread::Run(CThread* self, Procedure procedure, void* argument) {
  const unsigned code = procedure(argument);
  std::lock_guard<std::mutex> lock(Lock());
  self->m_exitCode = code;
  self->SignalLocked();
}

CThread::~CThread() { Join(); }

void CThread::Join() {
  if (!m_thread.joinable()) return;
  if (m_thread.get_id() == std::this_thread::get_id()) {
    // Released from its own procedure: the thread is ending anyway and cannot wait for itself.
    m_thread.detach();
    return;
  }
  m_thread.join();
}

bool CThread::GetExitCode(DWORD* code) const {
  std::lock_guard<std::mutex> lock(Lock());
  *code = m_exitCode;
  return true;
}

}  // namespace platform
