/*
 * Provides two kinds of wait that another thread can end early: WaitSocket polls a socket together
 * with a wake event, and WaitUntil sleeps on a condition variable until a predicate holds. SetWake
 * serves both, since it changes the event and then notifies. Deadlines are absolute GetTickCount64
 * values in milliseconds.
 */
#include "net/SocketWaits.h"

#include "platform/tick.h"

#include <poll.h>

#include <cerrno>
#include <chrono>
#include <climits>

CSocketWaits::CSocketWaits() : m_wake(platform::WSACreateEvent()) {}

CSocketWaits::~CSocketWaits() {
  if (m_wake) platform::WSACloseEvent(m_wake);
}

// The event is a level, not a pulse: once on, each WaitSocket that watches it returns kWoken until
// SetWake(false).
void CSocketWaits::SetWake(bool on) {
  if (m_wake) {
    if (on)
      platform::WSASetEvent(m_wake);
    else
      platform::WSAResetEvent(m_wake);
  }
  Notify();
}

void CSocketWaits::Notify() {
  // Taking the lock orders the change before a waiter's next test of its predicate.
  { std::lock_guard<std::mutex> lock(m_mutex); }
  m_changed.notify_all();
}

CSocketWaits::Result CSocketWaits::WaitSocket(platform::SOCKET socket, short events, std::uint64_t deadline,
                                              bool watchWake) {
  pollfd fds[2];
  nfds_t count = 0;
  int socketIndex = -1, wakeIndex = -1;
  if (socket != platform::INVALID_SOCKET) {
    socketIndex = static_cast<int>(count);
    fds[count++] = {socket, events, 0};
  }
  if (watchWake && m_wake) {
    wakeIndex = static_cast<int>(count);
    fds[count++] = {platform::WSAEventDescriptor(m_wake), POLLIN, 0};
  }
  for (;;) {
    const std::uint64_t now = platform::GetTickCount64();
    // Tested before each poll, so a deadline already past gives kTimeout even when bytes are
    // waiting.
    if (now >= deadline) {
      platform::WSASetLastError(platform::WSAEWOULDBLOCK);
      return Result::kTimeout;
    }
    const std::uint64_t left = deadline - now;
    // poll takes an int, so a longer wait is cut to INT_MAX and the loop goes round for the rest.
    const int timeout = left > static_cast<std::uint64_t>(INT_MAX) ? INT_MAX : static_cast<int>(left);
    const int result = ::poll(fds, count, timeout);
    if (result < 0) {
      // A signal does not extend the wait, because the time left is computed anew.
      if (errno == EINTR) continue;
      return Result::kFailed;
    }
    if (result == 0) continue;  // the deadline test above answers
    // The wake goes first: with both descriptors ready the answer is kWoken.
    if (wakeIndex >= 0 && fds[wakeIndex].revents) return Result::kWoken;
    if (socketIndex >= 0 && fds[socketIndex].revents) {
      // POLLERR and POLLHUP still count as ready, leaving the caller's next socket call to report
      // them.
      if (fds[socketIndex].revents & POLLNVAL) return Result::kFailed;
      return Result::kReady;
    }
  }
}

// The predicate runs with m_mutex held, so it must not call Notify or SetWake.
bool CSocketWaits::WaitUntil(const std::function<bool()>& predicate, std::uint64_t deadline) {
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    if (predicate()) return true;
    if (deadline == UINT64_MAX) {
      m_changed.wait(lock);
      continue;
    }
    const std::uint64_t now = platform::GetTickCount64();
    if (now >= deadline) return predicate();
    m_changed.wait_for(lock, std::chrono::milliseconds(deadline - now));
  }
}
