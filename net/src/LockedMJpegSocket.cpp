#include "net/LockedMJpegSocket.h"

#include "MultipartReader.h"
#include "net/MJpegSocket.h"

using namespace platform;

CLockedMJpegSocket::~CLockedMJpegSocket() { Close(); }

bool CLockedMJpegSocket::CreateWithReceiveBuffer(int bufferSize, int type, int protocol, int localPort) {
  if (!Create(type, protocol, localPort)) return false;
  return platform::setsockopt(m_hSocket.load(), SOL_SOCKET, SO_RCVBUF, &bufferSize, sizeof bufferSize) == 0;
}

void CLockedMJpegSocket::OnReceive(int) {
  if (m_bResponseReady) return;
  try {
    if (ReadHttpResponseHeader()) {
      const std::string boundary = MultipartBoundary(GetHeader("content-type"));
      if (!boundary.empty()) m_strBoundary = boundary;
    }
  } catch (...) {
  }
  if (WSAEVENT network = m_hNetworkEvent.load())
    platform::WSAEventSelect(m_hSocket.load(), network, FD_WRITE | FD_CONNECT | FD_CLOSE);
  SetResponseReady(1);
}

std::unique_ptr<std::uint8_t[]> CLockedMJpegSocket::ReadPart(int& length) {
  CPartRules rules;
  rules.requireLength = true;
  return ReadMultipartPart(*this, rules, length, [this](char* buffer, int size) { return Recv(buffer, size, 0); });
}
