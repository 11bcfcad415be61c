// The RTP session of one TOA camera stream: the life-check (TCP) port and the motion and audio
// (UDP) ports of the PC, the packet queues filled by the sockets' receive threads, the frames
// assembled from them for the stream thread (RTP header and TOA media header stripped, audio in
// host order), the picture size read from the media header, the keep-buffer watch and the
// camera's talk-back port.
#pragma once

#include "KestraLib/MediaConfig.h"
#include "net/MyLockedSocket.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace toa {

class CRtspMulticastThread;

// The TOA media header that may begin every RTP payload: time (4, LSB first), MAC (6), IPv4
// address (4, network order), zero (4), 1, code (the resolution code in the camera's video, the
// frame length in ms in the PC's audio), zero (32).
inline constexpr int kToaHeaderSize = 52;
inline constexpr int kToaAddressOffset = 10;
inline constexpr int kToaCodeOffset = 19;

struct ToaResolution {
  int width;
  int height;
};
// The picture size of a resolution code; 320 x 240 for a code outside 1 to 9.
ToaResolution ResolutionOfCode(int code);

// The offset of an RTP packet's payload (12 + 4 x CSRC count, plus the extension), or -1 when the
// packet is shorter than 12 bytes or than that offset.
int RtpPayloadOffset(const std::uint8_t* packet, int length);

// One assembled frame: the payloads of its packets and their payload type.
struct ToaFrame {
  std::vector<std::uint8_t> data;
  int payloadType = 0;
};

class CRtspSession {
 public:
  static constexpr int kDefaultKeepBufferLimit = 1024000;
  static constexpr int kMotion = 1;
  static constexpr int kAudio = 0;

  // One received packet.
  class CRtspData {
   public:
    CRtspData(const std::uint8_t* bytes, int length);
    virtual ~CRtspData() = default;
    std::unique_ptr<std::uint8_t[]> bytes;
    int length;
  };

  // A socket of the session (index 0 life check, 1 motion, 2 audio). The datagram sockets hand
  // each datagram from the camera's address to the session.
  class CRtpSessionSocket : public CMyLockedSocket {
   public:
    CRtpSessionSocket(CRtspSession* owner, int index);
    // Closes; Close joins the receive thread, so no OnReceive runs afterwards.
    ~CRtpSessionSocket() override;
    void OnReceive(int error) override;
    // Binds a socket of the type (SOCK_STREAM: also listening) to a port of [firstPort,
    // endPort), starting at the pair FindFreeRtpPortPair proposes, under the machine-wide bind
    // lock, and starts its receive thread. The port, or 0 (LastBindError says why).
    virtual int BindInRange(int type, int protocol, int firstPort, int endPort);
    // The Windows Sockets code of the last failed bind; 10048 when every pair of the range was
    // in use; -1 when the range holds no port to try.
    int LastBindError() const { return m_lastBindError; }
    platform::SOCKET Handle() const { return m_hSocket.load(); }
    // The address (network order) whose datagrams are taken; set before the bind starts the
    // receive thread.
    void SetSourceFilter(std::uint32_t networkOrder) { m_source = networkOrder; }

   protected:
    // A datagram socket reads also on an empty datagram (FIONREAD 0): its read re-arms the
    // notification, which would otherwise never come again.
    bool HasDataToReceive(unsigned long pending, int error) override;

   private:
    CRtspSession* m_owner;
    int m_index;
    std::vector<std::uint8_t> m_buffer;
    std::atomic<int> m_busy{0};
    std::atomic<int> m_closing{0};
    std::atomic<std::uint32_t> m_source{0};
    int m_lastBindError = -1;
  };

  CRtspSession();
  virtual ~CRtspSession();
  CRtspSession(const CRtspSession&) = delete;
  CRtspSession& operator=(const CRtspSession&) = delete;

  // Binds the three ports in [firstPort, endPort) and takes server as the camera (the peer of
  // the two datagram sockets). False when a port cannot be bound (BindError says why).
  bool Open(const char* server, int firstPort, int endPort);
  // The next complete frame of the medium (kMotion, kAudio), or null. A frame is complete once a
  // packet with another timestamp or payload type follows it.
  std::unique_ptr<ToaFrame> GetFrame(int medium);
  // Whether a complete frame of the medium waits (GetFrame would give one).
  bool HasFrame(int medium);
  // Accepts a pending life-check connection, drains what it sent and closes it.
  void DrainLifeCheck();

  // A datagram of socket index (1 motion, 2 audio); shorter than its RTP header: dropped.
  void OnPacket(int index, int length, const std::uint8_t* bytes);
  // Whether a received media header is the camera's; for motion, learns the picture size.
  bool ReadToaHeader(int medium, const std::uint8_t* header);

  void SetOwner(CRtspMulticastThread* owner) { m_owner = owner; }
  void SetCameraAddress(std::uint32_t networkOrder) { m_cameraAddress = networkOrder; }
  void SetMotionConfig(const KestraLib::CMotionConfig& config) { m_motionConfig = config; }
  const KestraLib::CMotionConfig& GetMotionConfig() const { return m_motionConfig; }
  void SetKeepBufferLimit(int bytes) { m_keepBufferLimit = bytes; }

  int GetTalkbackPort() const { return m_talkbackPort; }
  int GetLifeCheckPort() const { return m_lifeCheckPort; }
  int GetMotionPort() const { return m_motionPort; }
  int GetAudioPort() const { return m_audioPort; }
  bool IsOverflowed() const { return m_overflow != 0; }
  // The error of a failed Open: the last failed bind's code (see LastBindError).
  int GetBindError() const { return m_bindError; }

 private:
  friend class CRtpSessionSocket;
  // Holding both queue locks: whether the queued bytes exceed the keep-buffer limit.
  bool CheckKeepBufferOverflow();
  // Holding both queue locks: the packets of the queue's first frame when a packet of another
  // timestamp or payload type follows them (the frame is complete), else 0.
  static std::size_t FrontRun(const std::deque<std::unique_ptr<CRtspData>>& queue);

  std::atomic<int> m_talkbackPort{0};
  int m_lifeCheckPort = 0, m_motionPort = 0, m_audioPort = 0;
  CRtspMulticastThread* m_owner = nullptr;
  std::uint32_t m_cameraAddress = 0;
  std::unique_ptr<CRtpSessionSocket> m_lifeCheckSocket, m_motionSocket, m_audioSocket;
  platform::SOCKET m_lifeCheckConnection = platform::INVALID_SOCKET;
  int m_lastResolutionCode = -1;
  std::mutex m_queueLock, m_packetLock;  // always taken in this order
  std::deque<std::unique_ptr<CRtspData>> m_audioQueue, m_motionQueue;
  std::int64_t m_queuedBytes = 0;  // both queues, under the locks
  KestraLib::CMotionConfig m_motionConfig;
  std::atomic<int> m_keepBufferLimit{kDefaultKeepBufferLimit};
  std::atomic<int> m_overflow{0};
  std::atomic<int> m_closing{0};
  int m_bindError = -1;
};

}  // namespace toa
