// CMotionJpegThread::CMJpegSocket: the socket of the motion-JPEG takers. Its receive loop takes
// the multipart boundary from the answer header; the stream thread then reads the stream part
// by part from the receive buffer with ReadPart.
#pragma once

#include "net/MotionJpegThread.h"
#include "net/MySocket.h"

#include <cstdint>
#include <memory>
#include <string>

// The boundary of a multipart Content-Type: after "boundary", blanks, "=" and blanks, the rest
// as it stands (quotes and later parameters included); empty when there is none or other text
// stands between "boundary" and "=".
std::string MultipartBoundary(const std::string& contentType);

class CMotionJpegThread::CMJpegSocket : public CMySocket {
 public:
  CMJpegSocket() = default;
  ~CMJpegSocket() override;

  // Slot 3, on the receive loop: reads the answer header once and takes its boundary, then
  // marks the answer ready (also when the header could not be read).
  void OnReceive(int error) override;
  // Slot 5: Create, then SO_RCVBUF of bufferSize; false when either fails.
  virtual bool CreateWithReceiveBuffer(int bufferSize, int type, int protocol, int localPort);

  // The body of the next part (owned by the caller) with its length, or null: the time-out,
  // counted from the start of the read, or a stop, which ends the read at once (1, 258); a part
  // that cannot be held ((3, -2): the buffer filled before a part start or a part end was found,
  // a refused content length, a body shorter than nothing); a stream in a coding that cannot be
  // read or broken chunks (CSocketCore::ReadBody); or an earlier error of the socket. A chunked
  // stream is read through its chunks.
  std::unique_ptr<std::uint8_t[]> ReadPart(int& length);

  // The multipart boundary of the current answer, as the camera sent it after "boundary=".
  std::string m_strBoundary;
  // Where the bytes after the last part begin in the receive buffer (they stay there until
  // room is needed, instead of moving after every part).
  int m_nPartOffset = 0;
  // Each part ends right after its first JPEG end-of-image marker (FF D9); the bytes cut off
  // stay in the buffer before the next boundary.
  bool m_bCutAtEndOfImage = false;
};
