// The multipart socket of the camera-agent motion-JPEG taker, over CMyLockedSocket: the
// boundary taken on the receive thread as in CMotionJpegThread::CMJpegSocket, and a part reader
// that needs a content length in every part. That taker's build names it
// CMotionJpegThread::CMJpegSocket.
#pragma once

#include "net/MyLockedSocket.h"

#include <cstdint>
#include <memory>
#include <string>

class CLockedMJpegSocket : public CMyLockedSocket {
 public:
  CLockedMJpegSocket() = default;
  ~CLockedMJpegSocket() override;

  void OnReceive(int error) override;
  virtual bool CreateWithReceiveBuffer(int bufferSize, int type, int protocol, int localPort);

  // As CMJpegSocket::ReadPart, reading through Recv without a lock of its own. A part whose
  // header lines hold no usable content length is not read: null without an error, and its
  // header lines are dropped so that the next read finds the next part.
  std::unique_ptr<std::uint8_t[]> ReadPart(int& length);

  std::string m_strBoundary;
  int m_nPartOffset = 0;
};
