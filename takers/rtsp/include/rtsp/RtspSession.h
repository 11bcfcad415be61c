// The RTP session of one medium: its UDP sockets for RTP and RTCP, the queue of received
// datagrams with their wall times, the receiver reports answering the camera's sender
// reports, the three end flags (BYE, camera clock change, queue overflow), and the frames
// handed to the stream thread. Also the client-port choice and the machine-wide bind lock,
// and the TCP socket of the RTSP control connection.
#pragma once

#include "net/MySocket.h"
#include "platform/file_lock.h"
#include "rtsp/RtpPacket.h"
#include "rtsp/RtpStatistics.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace KestraLib {
class CNetworkConfig;
}

// The RTP buffer size of this module: the datagram buffer and the kernel receive buffer of
// every RTP socket built afterwards. 5000000 at load; takers set it from "BufSize".
extern std::atomic<int> ModuleRtpBufferSize;

// One received RTP datagram with its wall time (seconds since 1970-01-01 UTC).
class CRtspData {
 public:
  CRtspData(const std::uint8_t* bytes, int length);
  virtual ~CRtspData();
  CRtspData(const CRtspData&) = delete;
  CRtspData& operator=(const CRtspData&) = delete;

  std::unique_ptr<std::uint8_t[]> m_pData;
  int m_nLength;
  int m_nTag = 0;
  double m_dTime = 0.0;
};

// One assembled frame: the payloads of its packets concatenated.
struct RtpFrame {
  std::vector<std::uint8_t> data;
  int tag = 0;
  int payloadType = 0;
  std::uint32_t rtpTime = 0;  // RTP timestamp minus the session's timestamp base
  double wallTime = 0.0;      // of the frame's first packet
};

// The first sender report of an acquisition, shared by the sessions of its media so that they
// lie on one time line: the local arrival time and the report's wall time (0.0 until then).
class CFirstSenderReport {
 public:
  // Notes (arrival, wallTime) when none is noted yet.
  void NoteIfUnset(double arrival, double wallTime);
  // False while none is noted.
  bool Get(double* arrival, double* wallTime) const;

 private:
  mutable std::mutex m_lock;
  double m_arrival = 0.0;
  double m_wallTime = 0.0;
};

class CRtspSession {
 public:
  using TransportMap = std::map<std::string, std::string>;

  static constexpr int kSelectorRtp = 0;
  static constexpr int kSelectorRtcp = 1;
  static constexpr int kDefaultKeepBufferLimit = 1024000;

  // The UDP socket of RTP or RTCP; hands each accepted datagram to its session.
  class CRtpSessionSocket : public CMySocket {
   public:
    CRtpSessionSocket(CRtspSession* owner, int selector);
    ~CRtpSessionSocket() override;
    void OnReceive(int error) override;

    // False while the socket's receive loop has not started within the time-out.
    bool WaitLoopRunning(std::uint64_t milliseconds);
    int Selector() const { return m_selector; }

   private:
    CRtspSession* m_owner;
    int m_selector;
    std::vector<std::uint8_t> m_buffer;
    std::mutex m_receiveLock;
    std::atomic<int> m_bBusy{0};
  };

  CRtspSession(const TransportMap& transport, const std::string& control, int payloadType, unsigned clockRate);
  virtual ~CRtspSession();
  CRtspSession(const CRtspSession&) = delete;
  CRtspSession& operator=(const CRtspSession&) = delete;

  // Reads the transport map and binds the sockets; true only when both RTP and RTCP are ready.
  bool Open(bool h264, CFirstSenderReport* firstReport, bool multicast, int clientPort);

  // The oldest complete frame, or null. On an H.264 session the access unit of that frame is
  // written into *accessUnit (cleared on every call). Single-unit mode stops after the packet
  // that completes a NAL unit; the rest of the frame stays queued for the next call. In raw
  // NAL mode the payloads are appended unchanged instead.
  std::unique_ptr<RtpFrame> GetFrame(std::vector<std::uint8_t>* accessUnit, bool singleUnit = false);
  // Raw NAL mode (set before the stream works): the H.264 payloads pass undepacketised.
  void SetRawNalMode(bool raw) { m_bRawNal = raw; }
  // The NAL unit type of the last payload handed out on an H.264 session (255 before one; 28
  // for FU-A, 24 for STAP-A, 40 in raw mode).
  std::uint8_t GetRecordedNalType() const { return m_nRecordedNalType; }
  // Waits until a complete frame is queued, an end flag has risen or Wake is called, at most
  // the time given; true unless the time ran out.
  bool WaitForFrame(std::uint64_t milliseconds);
  // Ends the waits of WaitForFrame now (a stream thread asked to stop).
  void Wake();

  // A received datagram of the selector's socket.
  void OnPacket(const std::uint8_t* data, int length, int selector);
  void ParseRtcp(const std::uint8_t* data, int length);
  void BuildReceiverReportBlock();
  void ResetReceiverStatistics();

  // End flags: set once, never cleared.
  bool IsByeReceived() const { return m_bBye != 0; }
  bool IsClockChanged() const { return m_bClockChange != 0; }
  bool IsOverflowed() const { return m_bOverflow != 0; }

  void SetKeepBufferLimit(int bytes) { m_nKeepBufferLimit = bytes; }
  int GetKeepBufferLimit() const { return m_nKeepBufferLimit; }
  // Takes the camera-clock threshold (seconds) of the stream's network configuration.
  void SetNetworkConfig(const KestraLib::CNetworkConfig& network);
  void SetClockChangeThreshold(int seconds) { m_nClockThreshold = seconds; }

  const std::string& GetSessionId() const { return m_strSessionId; }
  const std::string& GetControl() const { return m_strControl; }
  const std::string& GetDestination() const { return m_strDestination; }
  int GetTimeout() const { return m_nTimeout; }
  int GetPayloadType() const { return m_nPayloadType; }
  bool HasRtpSocket() const { return m_rtpSocket != nullptr; }
  bool HasRtcpSocket() const { return m_rtcpSocket != nullptr; }
  const std::string& GetCname() const { return m_strCname; }
  std::uint32_t GetOwnSsrc() const;
  // The 24-byte reception report block of the last report, in network order.
  std::array<std::uint8_t, 24> GetReportBlock() const;
  // The receiver report and SDES of the last answer (empty before one).
  std::vector<std::uint8_t> GetLastReport() const;

  // The wall clock (seconds since 1970); tests replace it.
  void SetClock(std::function<double()> clock) { m_clock = std::move(clock); }

 private:
  friend class CRtpSessionSocket;
  struct SenderReport {
    std::uint32_t ssrc = 0;  // as received (network order)
    std::uint32_t ntpSeconds = 0, ntpFraction = 0, rtpTimestamp = 0, packetCount = 0, octetCount = 0;
    double arrival = 0.0;    // local arrival time
    double wallTime = 0.0;   // 0.0 until the first report
  };

  double Now() const;
  // Makes the socket into its slot; true when it is ready.
  bool MakeSocket(std::unique_ptr<CRtpSessionSocket>& slot, int selector, int serverPort, int localPort,
                  bool multicast, bool receiveBuffer);
  void StampPacketTime(CRtspData* packet);
  void CheckKeepBufferOverflow();
  void NoteFirstSenderReport(double arrival, double wallTime);
  void SendReceiverReport();
  void ResetStatisticsLocked();
  void RaiseEndFlag(std::atomic<int>& flag);

  TransportMap m_transport;
  std::string m_strControl;
  std::string m_strSessionId, m_strDestination;
  int m_nTimeout = 0;
  int m_nPayloadType;
  int m_nTtl = 0, m_nPort1 = 0, m_nPort2 = 0;
  std::unique_ptr<CRtpSessionSocket> m_rtpSocket, m_rtcpSocket;
  std::atomic<int> m_bClosing{0};

  // Lock A guards the sender-report records and the receiver statistics; with lock B, the
  // queue. Every path takes A before B.
  mutable std::mutex m_lockA;
  mutable std::mutex m_lockB;
  std::condition_variable m_frameReady;  // with lock B
  bool m_bWake = false;
  std::deque<std::unique_ptr<CRtspData>> m_queue;
  std::int64_t m_nQueuedBytes = 0;
  int m_nQueuedGroups = 0;  // packets that begin a frame in the queue

  std::atomic<int> m_nClockThreshold{30};
  std::atomic<int> m_bOverflow{0};
  std::atomic<int> m_nKeepBufferLimit{kDefaultKeepBufferLimit};
  bool m_bH264 = false;
  bool m_bRawNal = false;
  std::uint8_t m_nRecordedNalType = 255;
  bool m_bAcceptAnySource = false;
  unsigned m_nClockRate;
  std::uint32_t m_nTimestampBase = 0;
  bool m_bTimestampBaseSet = false;
  std::uint64_t m_nTimestampBaseTick = 0;
  std::atomic<int> m_bBye{0}, m_bClockChange{0};

  // Receiver statistics (lock A): extended sequence numbers as RFC 3550 appendix A.1 keeps them.
  CRtpReceiverStatistics m_statistics;
  std::uint32_t m_nOwnSsrc = 0;
  double m_dStatisticsStart = 0.0;
  std::array<std::uint8_t, 24> m_block{};
  std::vector<std::uint8_t> m_lastReport;

  SenderReport m_sr, m_previousSr;  // lock A
  bool m_bSrReceived = false;

  bool m_bReferenceSet = false;
  double m_dReferenceTime = 0.0;
  std::uint32_t m_nReferenceTimestamp = 0;
  bool m_bPreviousSet = false;
  std::uint32_t m_nPreviousTimestamp = 0;

  std::string m_strCname;
  CFirstSenderReport* m_firstReport = nullptr;
  CFirstSenderReport m_ownFirstReport;  // when the caller gives none
  std::function<double()> m_clock;
};

// The TCP socket of the RTSP control connection and of HTTP command connections: reads each
// reply's header on the receive loop and keeps its content type.
class CRtpMulticastSocket : public CMySocket {
 public:
  CRtpMulticastSocket() = default;
  ~CRtpMulticastSocket() override;
  void OnClose(int error) override;
  void OnReceive(int error) override;

  std::string GetContentType() const;
  bool IsClosedByPeer() const { return m_bClosedByPeer != 0; }

 private:
  mutable std::mutex m_contentLock;
  std::string m_strContentType;
  std::atomic<int> m_bClosedByPeer{0};
};

// True when a TCP and then a UDP socket can each be bound to the local port (both closed again).
bool IsLocalPortFree(int port);
// An even client port p with p and p + 1 free, both inside [start, end], or -1.
int FindFreeRtpPortPair(int start, int end);
// A scoped hold of the machine-wide lock "KestraLib_RTPsocketbindMutex" (port search, SETUP
// and binding of one medium at a time across all processes).
std::unique_ptr<platform::CFileLockHold> AcquireRtpBindLock();
