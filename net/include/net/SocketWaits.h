// The waits of one socket object: on the socket's readiness beside a wake event (set while a
// stop is requested or the socket closes), and on flags that the other thread sets. No wait
// sleeps to poll; each blocks on what it waits for until a deadline of the monotonic clock.
#pragma once

#include "platform/socket.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

class CSocketWaits {
 public:
  enum class Result { kReady, kWoken, kTimeout, kFailed };

  CSocketWaits();
  ~CSocketWaits();
  CSocketWaits(const CSocketWaits&) = delete;
  CSocketWaits& operator=(const CSocketWaits&) = delete;

  // False when the wake event could not be made.
  bool IsUsable() const { return m_wake != nullptr; }

  // Sets or clears the wake event, and wakes the flag waits.
  void SetWake(bool on);
  // Wakes the flag waits (after a flag or the error code changed).
  void Notify();

  // Until the socket has what `events` asks (POLLIN, POLLOUT), the wake event is set
  // (unless watchWake is false), or the deadline (a GetTickCount64 value) passes. With socket -1
  // only the wake event and the deadline count. A timed-out wait leaves WSAEWOULDBLOCK as the
  // thread's last socket error.
  Result WaitSocket(platform::SOCKET socket, short events, std::uint64_t deadline, bool watchWake = true);

  // Until the predicate holds (tested under the waits' lock each time Notify or SetWake is
  // called) or the deadline passes (UINT64_MAX: none). Answers the predicate's last value.
  bool WaitUntil(const std::function<bool()>& predicate, std::uint64_t deadline);

 private:
  platform::WSAEVENT m_wake;
  std::mutex m_mutex;
  std::condition_variable m_changed;
};
