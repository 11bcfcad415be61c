// The RTP session of the HTTP-commanded takers: one UDP socket (no RTCP), a local clock for
// the packet times, H.264 on every session, and the H.264 parameter sets taken from the
// stream itself (no stream description exists). Unicast datagrams are accepted only from the
// camera's address unless the check is switched off; multicast accepts any source.
#pragma once

#include "net/MySocket.h"
#include "rtsp/RtspSession.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace panasonic {

class CRtspSession {
 public:
  static constexpr int kDefaultKeepBufferLimit = 1024000;
  static constexpr int kMulticastTtl = 100;

  class CRtpSessionSocket : public CMySocket {
   public:
    explicit CRtpSessionSocket(CRtspSession* owner);
    ~CRtpSessionSocket() override;
    void OnReceive(int error) override;

   private:
    CRtspSession* m_owner;
    std::vector<std::uint8_t> m_buffer;
    std::mutex m_receiveLock;
    std::atomic<int> m_bBusy{0};
  };

  explicit CRtspSession(unsigned clockRate);
  virtual ~CRtspSession();
  CRtspSession(const CRtspSession&) = delete;
  CRtspSession& operator=(const CRtspSession&) = delete;

  void SetLocalPort(int port) { m_nLocalPort = port; }
  int GetLocalPort() const { return m_nLocalPort; }
  // The camera's address (dotted IPv4) whose unicast datagrams are accepted; with `check`
  // false any source is. Set before Open.
  bool SetAcceptedSource(const std::string& address, bool check);
  // The older build's "CtrlRTPSourceIPAddr" mask: value 2 accepts any source, value 1 traces
  // the socket's settings once and every datagram from another address.
  void SetSourceControl(int mask);

  // Binds the socket at the local port (joining the group for multicast). True only for a
  // multicast session whose socket is ready; HasSocket tells a unicast session's state.
  bool Open(bool multicast, const std::string& destination);
  bool HasSocket() const { return m_socket != nullptr; }

  // The oldest complete frame, or null. Its access unit (Annex B) goes into *accessUnit
  // (cleared on every call); while *sprop is empty, the first frame holding an SPS and a PPS
  // fills it with their Base64 forms joined by ",".
  std::unique_ptr<RtpFrame> GetFrame(std::string* sprop, std::vector<std::uint8_t>* accessUnit);
  // Waits until a complete frame is queued, the queue overflowed or Wake is called, at most
  // the time given; true unless the time ran out.
  bool WaitForFrame(std::uint64_t milliseconds);
  void Wake();

  // A received RTP datagram (from the socket, or a test).
  void OnPacket(const std::uint8_t* data, int length);

  bool IsOverflowed() const { return m_bOverflow != 0; }
  void SetKeepBufferLimit(int bytes) { m_nKeepBufferLimit = bytes; }

  // Receiver statistics: base and highest sequence numbers and the packet count.
  std::uint16_t GetBaseSequence() const;
  std::uint16_t GetHighestSequence() const;
  std::uint32_t GetPacketCount() const;

  // The wall clock (seconds since 1970); tests replace it.
  void SetClock(std::function<double()> clock) { m_clock = std::move(clock); }

 private:
  void StampPacketTime(CRtspData* packet);

  unsigned m_nClockRate;
  int m_nLocalPort = 0;
  bool m_bMulticast = false;
  std::string m_strGroup;
  bool m_bGroupJoined = false;
  bool m_bCheckSource = true;
  int m_nSourceMask = 0;
  bool m_bTrace = false;
  std::uint32_t m_nAcceptedSource = 0;  // network order; 0 accepts nothing on unicast
  std::unique_ptr<CRtpSessionSocket> m_socket;
  std::atomic<int> m_bClosing{0};

  mutable std::mutex m_lockA;  // the time reference and the statistics
  mutable std::mutex m_lockB;  // the queue (taken after A)
  std::condition_variable m_frameReady;
  bool m_bWake = false;
  std::deque<std::unique_ptr<CRtspData>> m_queue;
  std::int64_t m_nQueuedBytes = 0;
  int m_nQueuedGroups = 0;
  std::atomic<int> m_bOverflow{0};
  std::atomic<int> m_nKeepBufferLimit{kDefaultKeepBufferLimit};
  std::uint32_t m_nTimestampBase = 0;
  bool m_bTimestampBaseSet = false;

  bool m_bReferenceSet = false;
  double m_dReferenceTime = 0.0;
  std::uint32_t m_nReferenceTimestamp = 0;

  bool m_bBaseSet = false;
  std::uint16_t m_nBaseSeq = 0, m_nHighestSeq = 0;
  std::uint32_t m_nPackets = 0;

  std::function<double()> m_clock;
};

}  // namespace panasonic
