// The RTP talk-back sender of the TOA cameras. It works only on a stream that an acquisition of
// this module runs for the same camera: it switches the stream's talk-back on (a start command
// with "b"), cuts the host's audio (16-bit units, host order, 16 bytes per millisecond) into
// frames of `framesize` ms, and sends one frame about every `framesize` ms as RTP (PT 97) to the
// camera's talk-back port, each frame after the 52-byte TOA media header.
#pragma once

#include "KestraLib/HostConfig.h"
#include "KestraLib/NetworkConfig.h"
#include "KestraLib/Sender.h"
#include "KestraLib/Thread.h"
#include "platform/socket.h"
#include "toa/RtspMulticastThread.h"

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

namespace toa {

inline constexpr int kMinFrameSize = 1, kMaxFrameSize = 165;  // ms: one frame fits two packets

// Makes RTP packets (version 2, no CSRC, no extension) of the frames given, one per frame.
class CRtpMaker {
 public:
  static constexpr int kMaxPayload = 1460;
  CRtpMaker();
  virtual ~CRtpMaker() = default;
  // Payload type 97, no frames, and timestamp, SSRC and sequence drawn anew (0 to 32767).
  void Reset();
  // False for no data or a size outside 0 to 4 MiB; else queues a copy and adds increment to the
  // timestamp.
  bool AddFrame(const std::uint8_t* data, int size, std::uint32_t increment);
  // The packet of the oldest frame (at most 1460 payload bytes; the rest is dropped), or 0 when
  // none is queued.
  int NextPacket(const std::uint8_t** out, bool marker);

  std::uint32_t timestamp = 0, ssrc = 0;
  std::uint16_t sequence = 0;
  int payloadType = 97;

 private:
  std::array<std::uint8_t, 12 + kMaxPayload> m_packet{};
  std::deque<std::vector<std::uint8_t>> m_frames;
  std::mt19937 m_generator;
};

// A UDP socket bound to a local port.
class CUdpSock {
 public:
  CUdpSock() = default;
  virtual ~CUdpSock();
  CUdpSock(const CUdpSock&) = delete;
  CUdpSock& operator=(const CUdpSock&) = delete;
  // Binds any local address and the port; false with the Windows Sockets code in LastError.
  virtual bool Open(int port);
  // One datagram within 0.5 s: its length, 0 when none came, -1 on a failed wait.
  virtual int Receive(const std::uint8_t** out);
  virtual int SendTo(const std::uint8_t* data, int length, const sockaddr_in& address);
  int LastError() const { return m_error; }
  void Close();

 private:
  platform::SOCKET m_socket = platform::INVALID_SOCKET;
  std::array<std::uint8_t, 1500> m_buffer{};
  int m_port = -1;
  int m_error = 0;
};

// The working state of one run of a sending thread.
class CAudioOutSession {
 public:
  CAudioOutSession(KestraLib::INetworkThreadCallback* callback, int framesize, const KestraLib::CNetworkConfig& network);
  // Attaches to the camera's running stream and switches its talk-back on; false with the error
  // set (no stream: (2, -5); no UDP port: (1, the bind's code)).
  bool AttachToStream();
  // Talk-back off again when the stream is still the camera's.
  void DetachFromStream();
  // False with the error set when the stream is no longer registered ((2, -4)) or has ended
  // (the stream's error).
  bool CheckStream();
  // Paces the block's frames: one about every framesize ms; the rest waits for the next block.
  // waitStop sleeps and answers true when a stop was requested.
  void SendAudio(const std::uint8_t* bytes, int length, const std::function<bool(int)>& waitStop);
  void SendFrame(const std::uint8_t* bytes, int count);
  void FillHeader();

  int errorType = 0, errorCode = 0;
  std::string errorText;

 private:
  void SendPacket(const std::uint8_t* packet, int length);

  std::uint64_t m_lastSendTick = 0;
  int m_framesize;
  const KestraLib::CNetworkConfig& m_network;
  std::shared_ptr<CRtspMulticastThread> m_stream;
  KestraLib::INetworkThreadCallback* m_callback;
  std::array<std::uint8_t, 52> m_header{};
  std::string m_macText, m_addressText;
  std::vector<std::uint8_t> m_pending;
  CUdpSock m_udp;
  CRtpMaker m_firstMaker, m_secondMaker;
  std::uint16_t m_destinationPort = 0;
  in_addr m_server{};  // the camera's address, read at attach
  bool m_serverKnown = false;
  std::vector<std::uint8_t> m_frame;  // the header and frame being sent
};

class CAudioOutThread final : public KestraLib::IAudioOutThread {
 public:
  CAudioOutThread(const KestraLib::CNetworkConfig& network, const KestraLib::CAudioOutConfig& audioOut,
                  KestraLib::INetworkThreadCallback* callback);
  // Stops and joins a running thread.
  ~CAudioOutThread() override;

  void RequestStop() override { m_worker.RequestStop(); }
  bool IsRequiredStop() const override { return m_worker.IsRequiredStop(); }
  void BlockWhileRunning(KestraLib::DWORD milliseconds) override { m_worker.BlockWhileRunning(milliseconds); }
  bool IsRunning() const override { return m_worker.IsRunning(); }
  // Queues a copy of a block that holds bytes; an empty one is consumed. At most five wait (the
  // oldest go first), since of more than four the worker sends only the newest.
  void PutAudio(std::unique_ptr<KestraLib::CBlockHandle> audio) override;
  void Start() { m_worker.Start(); }

  // Copies the map; "framesize" (its leading digits) must give 1 to 165 ms, else
  // CException_UserDataError.
  void ReadParameters(const std::map<std::wstring, std::wstring>& parameters);
  int GetFrameSize() const { return m_framesize; }
  // The queue's next buffer: the oldest, or the newest alone when more than four wait.
  bool TakeNext(std::vector<std::uint8_t>* buffer);
  // The blocks waiting.
  std::size_t QueuedBlocks() const;

 private:
  class CWorker final : public KestraLib::CWorkerThread {
   public:
    explicit CWorker(CAudioOutThread& owner) : m_owner(owner) {}
    ~CWorker() override { StopAndJoin(); }

   protected:
    void ThreadMain() override { m_owner.ThreadMain(); }

   private:
    CAudioOutThread& m_owner;
  };
  void ThreadMain();

  int m_errorType = 0, m_errorCode = 0;
  std::string m_errorText;
  int m_framesize = 20;
  KestraLib::CNetworkConfig m_network;
  KestraLib::CAudioOutConfig m_audioOut;
  KestraLib::INetworkThreadCallback* m_callback;
  std::map<std::wstring, std::wstring> m_parameters;
  mutable std::mutex m_queueLock;
  std::deque<std::vector<std::uint8_t>> m_queue;
  CWorker m_worker{*this};
};

class CBinarySender final : public KestraLib::IBinarySender {
 public:
  CBinarySender() = default;
  ~CBinarySender() override = default;
  void Initialize(const KestraLib::ParameterMap& parameters, const KestraLib::CNetworkConfig& network,
                  const KestraLib::CAudioOutConfig& audioOut) override;
  void StartAudioOutThread(std::unique_ptr<KestraLib::IAudioOutThread>& thread,
                           KestraLib::INetworkThreadCallback* callback) override;

 private:
  std::map<std::wstring, std::wstring> m_parameters;
  KestraLib::CNetworkConfig m_network;
  KestraLib::CAudioOutConfig m_audioOut;
};

}  // namespace toa
