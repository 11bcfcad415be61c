// CAudioInThread: the audio thread of the HTTP audio-in takers. One request whose answer is an
// endless audio stream (multipart parts or plain bytes, x-wva-100 chunks, AAC units, a RIFF
// header), cut into blocks that reach the host stamped with the time of their arrival; around
// it the UID request, the keep-alive thread and the stop command, each on a connection of its
// own. Its socket, CAudioInThread::CAudioInSocket, serves the stream and the commands.
#pragma once

#include "KestraLib/LiveTaker.h"
#include "KestraLib/MediaConfig.h"
#include "KestraLib/NetworkConfig.h"
#include "KestraLib/Plugin.h"
#include "KestraLib/Thread.h"
#include "audio/HttpAudioFramings.h"
#include "net/MySocket.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CAudioInThread : public KestraLib::CWorkerThread {
 public:
  class CAudioInSocket;

  // Copies both configurations; the callback stays the host's and may be null.
  CAudioInThread(const KestraLib::CAudioConfig& audioConfig, const KestraLib::CNetworkConfig& networkConfig,
                 KestraLib::IAudioThreadCallback* callback);
  // Stops and joins a run still going, then frees the connection.
  ~CAudioInThread() override;

  // The worker's stop request; it also stops every socket of the run (the stream and the
  // commands in progress, but not the stop command) and the keep-alive thread's wait.
  void RequestStop() override;

  void SetParameters(const KestraLib::ParameterMap& parameters) { m_parameters = parameters; }

  // A copy of config in which each entry's key, after "Audio.DecodeParam.", gets its value.
  static KestraLib::CAudioConfig AddAudioDecodeParams(const KestraLib::CAudioConfig& config,
                                                      const KestraLib::TextMap& entries);
  // The clock of the keep-alive thread (milliseconds); a test may make time pass faster.
  void SetKeepAliveClock(std::function<std::uint64_t()> clock) { m_keepAliveClock = std::move(clock); }

 protected:
  void ThreadMain() override;

 private:
  void Body();
  bool Open();
  std::string BuildRequest();
  // A GET of the path on a connection of its own; the body of a 200 answer whose length is
  // above 3, at most maxBody bytes of it. A failed connection writes the error pair.
  std::string SendHttpGet(const std::string& path, std::int64_t maxBody, bool stoppable);
  void FetchUid();
  // Sends the keep-alive command whenever more than the interval in whole seconds has passed
  // since `last`; looks every 500 ms, ends at once on the stop.
  void KeepAliveThreadProc(std::uint64_t last);
  void SplitAudioPayload(const std::uint8_t* data, std::size_t length);
  void DeliverAudio(const std::uint8_t* data, std::size_t length);
  // Ends the keep-alive thread, sends the stop command and closes the stream; once per run.
  void EndStep();
  void Report(const KestraLib::CException* failure);
  std::string Credentials() const;
  void SetError(int type, int code);
  void TakeSocketError(const CAudioInSocket& socket);
  std::unique_ptr<CAudioInSocket> MakeSocket(bool stoppable);
  void ReleaseSocket(CAudioInSocket* socket);

  std::atomic<int> m_nErrorType{0};
  std::atomic<int> m_nErrorCode{0};
  std::string m_strErrorText;
  std::unique_ptr<CAudioInSocket> m_lpAudioInSocket;
  KestraLib::CNetworkConfig m_networkConfig;
  KestraLib::CAudioConfig m_audioConfig;
  KestraLib::IAudioThreadCallback* m_pCallback;
  KestraLib::ParameterMap m_parameters;
  std::wstring m_strEncode, m_strConfig;
  audio::CWva100Reader m_wva;
  audio::CAacUnitCutter m_aac;  // holds the pending unit across reads
  bool m_bBoundaryData = true;
  std::string m_strUID;
  std::atomic<bool> m_bStopKeepAlive{false};
  std::atomic<bool> m_bKeepAliveEnded{true};
  int m_nKeepAliveInterval = -1;
  std::string m_strKeepAlive, m_strStopObject;
  bool m_bEndStepDone = false;

  std::mutex m_socketLock;                    // the sockets a stop request reaches
  std::vector<CAudioInSocket*> m_stoppable;   // under m_socketLock
  bool m_bStopRequested = false;              // under m_socketLock
  std::mutex m_keepAliveLock;
  std::condition_variable m_keepAliveWake;
  std::thread m_keepAlive;
  std::function<std::uint64_t()> m_keepAliveClock;
};

class CAudioInThread::CAudioInSocket : public CMySocket {
 public:
  CAudioInSocket() = default;
  ~CAudioInSocket() override;

  // Slot 2: the camera closed the connection.
  void OnClose(int error) override;
  // Slot 3, on the receive loop: reads the answer header once, takes the content type and the
  // multipart boundary, and marks the answer read (also when reading failed).
  void OnReceive(int error) override;

  // The next audio bytes (owned by the caller) and their count, or null: a part of a multipart
  // answer whose parts carry audio, else whatever is pending.
  std::unique_ptr<std::uint8_t[]> ReadAudioData(int& length);
  // One part body. Null for a stop, the peer's end, the time-out from the start of the read
  // (1, 258), a part that cannot be held or an announced length refused (3, -2), or a part that
  // turned the permission off. A part whose length comes out 0 or less is skipped.
  std::unique_ptr<std::uint8_t[]> ReadPart(int& length);
  // Drops everything up to the first blank line; false on a stop, the peer's end or the
  // time-out (1, 258).
  bool SkipPartHeader();
  // The bytes pending now (up to 10000 or the buffer's room), or null when none.
  std::unique_ptr<std::uint8_t[]> ReadAvailable(int& length);

  // True while bytes wait in the connection (also after the camera closed it).
  bool HasPendingBytes();

  std::string ContentType() const;
  std::string Boundary() const;
  void ClearBoundary();
  void SetBoundary(const std::string& boundary);

  // The boundary of a multipart/x-mixed-replace content type: after "boundary", blanks and "=",
  // up to the next ";", as received; empty when there is none.
  static std::string BoundaryOf(const std::string& contentType);

  std::atomic<bool> m_bPermission{true};
  std::atomic<bool> m_bBoundaryData{true};

 private:
  // One receive behind the held bytes, else a wait for bytes until the deadline. False for a
  // stop (last error 0), the peer's end (closed, last error 0) or the deadline ((1, 258), last
  // error WSAEWOULDBLOCK).
  bool ReceiveMore(std::uint64_t deadline, int room);
  bool GrowBuffer(std::size_t capacity);
  void Consume(std::size_t count);

  mutable std::mutex m_textLock;
  std::string m_strContentType;
  std::string m_strBoundary;
};
