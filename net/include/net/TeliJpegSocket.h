// The socket of the Teli motion-JPEG taker, over CMyLockedSocket: after a plain HTTP answer
// header the camera sends units (net/TeliFrameUnit.h); ReadFrame assembles them and answers
// the next picture. That taker's build names it CMotionJpegThread::CMJpegSocket.
#pragma once

#include "net/MyLockedSocket.h"

#include <atomic>
#include <cstdint>
#include <memory>

class CTeliJpegSocket : public CMyLockedSocket {
 public:
  CTeliJpegSocket() = default;
  ~CTeliJpegSocket() override;

  // Slot 2: the camera closed the connection.
  void OnClose(int error) override;
  // Slot 3: reads the answer header once, then marks the answer ready.
  void OnReceive(int error) override;
  // Slot 5: Create, SO_RCVBUF of bufferSize, then the frame-ready, read-abort and disconnected
  // flags cleared.
  virtual bool CreateWithReceiveBuffer(int bufferSize, int type, int protocol, int localPort);

  // The next picture (owned by the caller) with its length, or null: a read abort or a stop
  // request (no error);
  // (2, -7) bytes that do not begin a unit ("3297" and a header length of 20); (3, -6) no unit
  // record; (2, 18) the camera closed the connection; (1, 258) nothing arrived for the
  // time-out; (2, -1) no picture completed within the time-out from the start of the call.
  std::unique_ptr<std::uint8_t[]> ReadFrame(int& length);
  // ReadFrame for the units of the stored types (TeliUnitTypeBit each): the next one's
  // payload, its 20-byte header copied to *header when given; units of other types are read
  // through and skipped. With audioOff, fewer than 20 bytes held that contain "Audio is off" end
  // the read with (2, 17).
  std::unique_ptr<std::uint8_t[]> ReadUnit(int& length, std::uint32_t storedTypes, bool audioOff,
                                           std::uint8_t* header);

  // Set by the stop request of the taker's thread: a unit read ends at once.
  void SetReadAbort(int value);

  std::atomic<int> m_bFrameReady{0};
  std::atomic<int> m_bReadAbort{0};
  std::atomic<int> m_bDisconnected{0};
};
