#include "net/TeliJpegSocket.h"

#include "net/MySocket.h"
#include "net/TeliFrameUnit.h"
#include "platform/tick.h"

#include <poll.h>

#include <algorithm>
#include <cstring>
#include <new>

using namespace platform;

CTeliJpegSocket::~CTeliJpegSocket() { Close(); }

void CTeliJpegSocket::OnClose(int) {
  m_bDisconnected = 1;
  m_waits.SetWake(true);
}

void CTeliJpegSocket::SetReadAbort(int value) {
  m_bReadAbort = value;
  m_waits.SetWake(value != 0 || m_bStopRequested || m_bClosing || m_bClosed);
}

bool CTeliJpegSocket::CreateWithReceiveBuffer(int bufferSize, int type, int protocol, int localPort) {
  if (!Create(type, protocol, localPort)) return false;
  if (platform::setsockopt(m_hSocket.load(), SOL_SOCKET, SO_RCVBUF, &bufferSize, sizeof bufferSize) != 0) return false;
  m_bFrameReady = 0;
  m_bReadAbort = 0;
  m_bDisconnected = 0;
  return true;
}

void CTeliJpegSocket::OnReceive(int) {
  if (m_bResponseReady) return;
  try {
    ReadHttpResponseHeader();
  } catch (...) {
  }
  // The stream thread reads the units itself; the receive thread watches for the end only.
  if (WSAEVENT network = m_hNetworkEvent.load())
    platform::WSAEventSelect(m_hSocket.load(), network, FD_WRITE | FD_CONNECT | FD_CLOSE);
  SetResponseReady(1);
}

std::unique_ptr<std::uint8_t[]> CTeliJpegSocket::ReadFrame(int& length) {
  return ReadUnit(length, TeliUnitTypeBit(TeliUnitHeader::kPictureType), false, nullptr);
}

std::unique_ptr<std::uint8_t[]> CTeliJpegSocket::ReadUnit(int& length, std::uint32_t storedTypes, bool audioOff,
                                                          std::uint8_t* header) {
  if (m_nErrorCode != 0 || m_pBuffer == nullptr) return nullptr;
  m_bFrameReady = 0;
  const std::uint64_t timeout = m_nTimeout;
  const std::uint64_t t0 = GetTickCount64();
  std::uint64_t t = t0;
  std::unique_ptr<TeliFrameUnit, void (*)(TeliFrameUnit*)> unit(nullptr, &DeleteTeliFrameUnit);
  std::unique_ptr<std::uint8_t[]> picture;
  bool peerEnded = false, wakeSeen = false;
  for (;;) {
    if (m_bReadAbort || m_bStopRequested) break;
    auto* bytes = reinterpret_cast<std::uint8_t*>(m_pBuffer.load());
    const std::size_t held = static_cast<std::size_t>(m_nDataLength);
    std::size_t leftStart = 0, left = held;  // the bytes not taken by a unit
    if (unit) {
      bool allocated = true;
      left = unit->Give(bytes, held, &allocated);
      leftStart = held - left;
      if (!allocated) {
        SetError(3, -6);
        break;
      }
    } else if (held < TeliUnitHeader::kSize) {
      static const std::uint8_t kAudioOff[] = {'A', 'u', 'd', 'i', 'o', ' ', 'i', 's', ' ', 'o', 'f', 'f'};
      std::size_t table[256];
      bool ready = false;
      if (audioOff && held >= sizeof kAudioOff &&
          FindBytesQuickSearch(held, kAudioOff, sizeof kAudioOff, table, &ready, bytes) != nullptr) {
        SetError(2, 17);
        break;
      }
    } else {
      std::size_t table[256];
      bool ready = false;
      static const std::uint8_t kMarker[] = {'3', '2', '9', '7'};
      // A unit must begin at the very start, with the header length the payload count relies on.
      if (FindBytesQuickSearch(held, kMarker, 4, table, &ready, bytes) != bytes ||
          TeliUnitHeader::HeaderLength(bytes) != TeliUnitHeader::kSize) {
        SetError(2, -7);
        return nullptr;
      }
      TeliFrameUnit* made = new (std::nothrow) TeliFrameUnit(bytes, storedTypes);
      if (made == nullptr) {
        SetError(3, -6);
        break;
      }
      unit.reset(made);
      unit->payloadStart = bytes + TeliUnitHeader::HeaderLength(bytes);
      bool allocated = true;
      left = unit->Give(bytes + TeliUnitHeader::kSize, held - TeliUnitHeader::kSize, &allocated);
      leftStart = held - left;
      if (!allocated) {
        SetError(3, -6);
        break;
      }
    }
    // A unit skipped whole may leave complete units behind it in the buffer: they are read
    // before any wait for more bytes.
    bool completed = false;
    if (unit && unit->IsComplete()) {
      completed = true;
      if (unit->IsStored()) {
        int taken = 0;
        picture.reset(TeliFrameUnit::TakePayload(taken, unit.get()));
        if (picture) {
          length = taken;
          if (header != nullptr) std::memcpy(header, unit->headerCopy, TeliUnitHeader::kSize);
          m_bFrameReady = 1;
        }
      }
      unit.reset();
    }
    if (m_bDisconnected) {
      SetError(2, 18);
      break;
    }
    const std::uint64_t now = GetTickCount64();
    if (now - t > timeout) {
      SetError(1, 258);
      WSASetLastError(WSAEWOULDBLOCK);
      break;
    }
    if (now - t0 > timeout) {
      SetError(2, -1);  // the picture did not complete in time
      break;
    }
    if (left > 0 && leftStart > 0) std::memmove(bytes, bytes + leftStart, left);
    m_nDataLength = static_cast<int>(left);
    const int got = Recv(m_pBuffer + static_cast<std::ptrdiff_t>(left), m_nBufferSize - static_cast<int>(left), 0);
    if (got > 0) {
      m_nDataLength = static_cast<int>(left) + got;
      t = GetTickCount64();
    } else if (got == 0) {
      peerEnded = true;
    }
    if (m_bFrameReady) break;
    if (got <= 0 && !completed) {
      // Until bytes come, a stop, the camera's end, or the nearer of the two deadlines.
      const std::uint64_t deadline = std::min(t, t0) + timeout + 1;
      const bool onlyTime = peerEnded;
      // A wake that did not end the read (a close) stays set: from then on only the socket and
      // the deadline are watched.
      if (m_waits.WaitSocket(onlyTime ? INVALID_SOCKET : m_hSocket.load(), POLLIN, deadline, !wakeSeen) ==
          CSocketWaits::Result::kWoken)
        wakeSeen = true;
    }
  }
  if (!m_bFrameReady) picture.reset();
  return picture;
}
