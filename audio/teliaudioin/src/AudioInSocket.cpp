/*
 * Fetches one audio payload per call. Each turn first parses what the buffer already holds, then
 * checks for the end of the connection and the two time limits, and only then receives more or
 * waits. Bytes behind a finished unit stay in the buffer for the next call, while a recorded error
 * makes later calls return null at once.
 */
#include "teliaudioin/AudioInThread.h"

#include "platform/socket.h"
#include "platform/tick.h"

#include <poll.h>

#include <algorithm>

using namespace platform;

CAudioInThread::CAudioInSocket::~CAudioInSocket() { Close(); }

std::unique_ptr<std::uint8_t[]> CAudioInThread::CAudioInSocket::ReadUnit(int& length) {
  if (m_nErrorCode != 0 || m_pBuffer == nullptr) return nullptr;
  m_bFrameReady = 0;
  const std::uint64_t timeout = m_nTimeout;
  const std::uint64_t start = GetTickCount64();
  // Restarted whenever bytes arrive, while start stays fixed: a camera that sends only pictures
  // keeps clear of the first limit and runs into the second.
  std::uint64_t idle = start;
  bool peerEnded = false, wakeSeen = false;
  using Result = audio::CTeliAudioUnitReader::Result;
  while (!m_bReadAbort && !m_bStopRequested) {
    std::size_t held = static_cast<std::size_t>(m_nDataLength);
    std::unique_ptr<std::uint8_t[]> payload;
    const Result result = m_reader.Take(reinterpret_cast<std::uint8_t*>(m_pBuffer.load()), held, payload, length);
    m_nDataLength = static_cast<int>(held);
    switch (result) {
      case Result::kUnit:
        m_bFrameReady = 1;
        return payload;
      case Result::kAudioOff:
        SetError(2, 17);
        return nullptr;
      case Result::kBroken:
        SetError(2, -7);
        return nullptr;
      case Result::kNoMemory:
        SetError(3, -6);
        return nullptr;
      case Result::kNeedMore:
        break;
    }
    // Looked at only after Take has gone through the buffer, so that units received before the
    // close are still handed out.
    if (m_bDisconnected) {
      SetError(2, 18);
      return nullptr;
    }
    const std::uint64_t now = GetTickCount64();
    if (now - idle > timeout) {
      SetError(1, 258);
      // Impl::Read recognises this silence by the pair of this value and code 258.
      WSASetLastError(WSAEWOULDBLOCK);
      return nullptr;
    }
    if (now - start > timeout) {
      SetError(2, -1);  // no audio unit completed in time
      return nullptr;
    }
    const int room = m_nBufferSize - m_nDataLength;
    const int got = room > 0 ? Recv(m_pBuffer + m_nDataLength.load(), room, 0) : -1;
    if (got > 0) {
      m_nDataLength += got;
      idle = GetTickCount64();
      continue;
    }
    if (got == 0) peerEnded = true;
    // Until bytes come, a stop, the camera's end, or the nearer of the two deadlines; a wake
    // that did not end the read (a close) is not watched again.
    const std::uint64_t deadline = std::min(idle, start) + timeout + 1;
    if (m_waits.WaitSocket(peerEnded ? INVALID_SOCKET : m_hSocket.load(), POLLIN, deadline, !wakeSeen) ==
        CSocketWaits::Result::kWoken)
      wakeSeen = true;
  }
  return nullptr;
}
