// The RTP session of the Sx commanded taker: an RTP and an RTCP socket with the camera as
// their peer (the RTCP peer port follows the camera's datagrams), a 32-byte receiver report
// after each answerable RTCP compound, an 8-byte BYE at the end, and frames whose payloads are
// already Annex B pieces (concatenated, never depacketised).
#pragma once

#include "net/MySocket.h"
#include "rtsp/RtpStatistics.h"
#include "rtsp/RtspSession.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace panasonicsx {

class CRtspSession {
 public:
  static constexpr int kSelectorRtp = 0;
  static constexpr int kSelectorRtcp = 1;
  static constexpr int kDefaultKeepBufferLimit = 1024000;
  static constexpr int kMulticastTtl = 32;

  class CRtpSessionSocket : public CMySocket {
   public:
    CRtpSessionSocket(CRtspSession* owner, int selector);
    ~CRtpSessionSocket() override;
    void OnReceive(int error) override;

    // Resolves the host (name or dotted address) into the peer; false when it cannot.
    bool SetPeer(const std::string& host, int port);
    sockaddr_in GetPeer() const;
    int SendToPeer(const std::uint8_t* data, int length);

   private:
    CRtspSession* m_owner;
    int m_selector;
    std::vector<std::uint8_t> m_buffer;
    std::mutex m_receiveLock;
    mutable std::mutex m_peerLock;
    sockaddr_in m_target{};
    bool m_bHasTarget = false;
    std::atomic<int> m_bBusy{0};
  };

  explicit CRtspSession(unsigned clockRate);
  virtual ~CRtspSession();
  CRtspSession(const CRtspSession&) = delete;
  CRtspSession& operator=(const CRtspSession&) = delete;

  // Makes and binds the two sockets; true when they are ready (see the source for the rules).
  bool Open(bool multicast, const std::string& address, int cameraPort, bool h264, int clientPort,
            CFirstSenderReport* firstReport);

  // The oldest complete frame, or null. On an H.264 session each payload is also appended to
  // *buffer (never cleared here), and while *sprop is empty a payload holding SPS, PPS and a
  // picture fills it.
  std::unique_ptr<RtpFrame> GetFrame(std::string* sprop, std::vector<std::uint8_t>* buffer);
  bool WaitForFrame(std::uint64_t milliseconds);
  void Wake();

  void OnPacket(const std::uint8_t* data, int length);
  void ParseRtcp(const std::uint8_t* data, int length);
  void SendReceiverReport(bool answerable);
  // The BYE on the RTCP socket to its peer; nothing without an RTCP socket.
  void SendBye();

  bool IsByeReceived() const { return m_bBye != 0; }
  bool IsClockChanged() const { return m_bClockChange != 0; }
  bool IsOverflowed() const { return m_bOverflow != 0; }
  void SetKeepBufferLimit(int bytes) { m_nKeepBufferLimit = bytes; }
  void SetClockChangeThreshold(int seconds) { m_nClockThreshold = seconds; }

  bool HasRtpSocket() const { return m_rtpSocket != nullptr; }
  bool HasRtcpSocket() const { return m_rtcpSocket != nullptr; }
  std::uint32_t GetOwnSsrc() const { return m_nOwnSsrc; }
  // The RTCP socket's peer (where reports and the BYE go); zero without a socket.
  sockaddr_in GetRtcpPeer() const;
  // The last receiver report sent (empty before one) and the number sent.
  std::vector<std::uint8_t> GetLastReport() const;
  int GetReportCount() const { return m_nReports; }

  void SetClock(std::function<double()> clock) { m_clock = std::move(clock); }

 private:
  struct SenderReport {
    std::uint32_t ssrc = 0;  // as received
    std::uint32_t ntpSeconds = 0, ntpFraction = 0, rtpTimestamp = 0, packetCount = 0, octetCount = 0;
    double arrival = 0.0;
    double wallTime = 0.0;
  };

  bool MakeSocket(std::unique_ptr<CRtpSessionSocket>& slot, int selector, int port, bool multicast,
                  const std::string& address);
  void StampPacketTime(CRtspData* packet);
  void RaiseEndFlag(std::atomic<int>& flag);

  unsigned m_nClockRate;
  bool m_bMulticast = false;
  bool m_bH264 = false;
  int m_nClientPort = 0;
  std::string m_strGroup;
  std::unique_ptr<CRtpSessionSocket> m_rtpSocket, m_rtcpSocket;
  std::atomic<int> m_bClosing{0};

  mutable std::mutex m_lockA;  // sender report, statistics, time reference
  mutable std::mutex m_lockB;  // the queue (taken after A)
  std::condition_variable m_frameReady;
  bool m_bWake = false;
  std::deque<std::unique_ptr<CRtspData>> m_queue;
  std::int64_t m_nQueuedBytes = 0;
  int m_nQueuedGroups = 0;
  std::atomic<int> m_nKeepBufferLimit{kDefaultKeepBufferLimit};
  std::atomic<int> m_nClockThreshold{30};
  std::atomic<int> m_bOverflow{0}, m_bBye{0}, m_bClockChange{0};
  std::uint32_t m_nTimestampBase = 0;
  bool m_bTimestampBaseSet = false;

  CRtpReceiverStatistics m_statistics;
  double m_dStatisticsStart = 0.0;
  std::uint32_t m_nOwnSsrc = 0;
  std::array<std::uint8_t, 24> m_block{};
  std::vector<std::uint8_t> m_lastReport;
  std::atomic<int> m_nReports{0};
  SenderReport m_sr;
  bool m_bSrReceived = false;

  bool m_bReferenceSet = false;
  double m_dReferenceTime = 0.0;
  std::uint32_t m_nReferenceTimestamp = 0;
  bool m_bPreviousSet = false;
  std::uint32_t m_nPreviousTimestamp = 0;

  CFirstSenderReport* m_firstReport = nullptr;
  CFirstSenderReport m_ownFirstReport;
  std::function<double()> m_clock;
};

}  // namespace panasonicsx
