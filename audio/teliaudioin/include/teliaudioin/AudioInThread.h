// CAudioInThread of the Teli audio-in taker: one request opens the camera's unit stream, whose
// audio units (type 5) reach the host one block per unit, at most one per RecvIntervalTime.
// The thread frame is that of the Teli motion-JPEG taker: the state lives in Impl, the socket
// (CAudioInSocket, the Teli unit socket of net/) is stopped by RequestStop in mid-read.
#pragma once

#include "KestraLib/LiveTaker.h"
#include "KestraLib/MediaConfig.h"
#include "KestraLib/NetworkConfig.h"
#include "KestraLib/Plugin.h"
#include "KestraLib/Thread.h"
#include "audio/HttpAudioFramings.h"
#include "net/TeliJpegSocket.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class CAudioInThread : public KestraLib::CWorkerThread {
 public:
  class CAudioInSocket;
  class Impl;

  // Copies both configurations and reads "BufSize" and "RecvIntervalTime" (a missing key throws
  // the key-value list's error); the callback stays the host's and may be null.
  CAudioInThread(const KestraLib::CNetworkConfig& networkConfig, const KestraLib::CAudioConfig& audioConfig,
                 KestraLib::IAudioThreadCallback* callback);
  ~CAudioInThread() override;

  // The worker's stop request; it also stops the stream socket, so that a unit read in progress
  // ends at once.
  void RequestStop() override;
  void BlockWhileRunning(platform::DWORD milliseconds) override;

  void SetParameters(const KestraLib::ParameterMap& parameters) { m_parameters = parameters; }
  bool HasEnded() const { return m_bEnded != 0; }

 protected:
  void ThreadMain() override;

 private:
  Impl* m_pImpl;
  KestraLib::ParameterMap m_parameters;
  std::atomic<int> m_bEnded{1};
};

// The stream socket: the Teli unit socket (answer header once, then units), reading audio units.
class CAudioInThread::CAudioInSocket : public CTeliJpegSocket {
 public:
  CAudioInSocket() = default;
  ~CAudioInSocket() override;
  // The next audio payload (owned by the caller) with its length, or null: a stop (no error);
  // (2, 17) "Audio is off"; (2, -7) bytes that do not begin a unit; (3, -6) no unit record or
  // payload; (2, 18) the camera closed the connection; (1, 258) nothing arrived for the
  // time-out; (2, -1) no audio unit completed within the time-out from the start of the call.
  std::unique_ptr<std::uint8_t[]> ReadUnit(int& length);

 private:
  audio::CTeliAudioUnitReader m_reader;
};
