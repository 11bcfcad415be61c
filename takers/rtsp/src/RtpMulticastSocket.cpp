#include "rtsp/RtspSession.h"

CRtpMulticastSocket::~CRtpMulticastSocket() { Close(); }

void CRtpMulticastSocket::OnClose(int) { m_bClosedByPeer = 1; }

void CRtpMulticastSocket::OnReceive(int) {
  // The header of each reply once; later notifications of the same reply do nothing.
  if (m_bResponseReady) return;
  if (ReadHttpResponseHeader()) {
    std::lock_guard<std::mutex> hold(m_contentLock);
    m_strContentType = GetHeader("content-type");
  }
  SetResponseReady(1);
}

std::string CRtpMulticastSocket::GetContentType() const {
  std::lock_guard<std::mutex> hold(m_contentLock);
  return m_strContentType;
}
