/*
 * Receives one medium from the camera over a pair of UDP sockets, one for RTP and one for RTCP.
 * Packets run from OnReceive through OnPacket, which stamps a time and queues them; a consumer
 * waits in WaitForFrame and takes frames with GetFrame. Sender reports run through ParseRtcp,
 * which stores them for the time stamps and answers with receiver reports. m_lockA guards report
 * and timing state, m_lockB the queue and its wake-up; code that needs both takes m_lockA first. A
 * bye, a clock jump or an overfull queue sets a flag that ends the waiting.
 */
#include "commanded/SxSession.h"

#include "media/h264.h"
#include "platform/tick.h"
#include "rtsp/RtpFrameQueue.h"
#include "rtsp/RtpPacket.h"

#include <arpa/inet.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

namespace panasonicsx {
namespace {

// Seconds from 1900, where NTP time starts, to 1970, where Unix time starts.
constexpr double kNtpToUnix = 2208988800.0;
// In seconds, like m_clock; an older reference timestamp is replaced in StampPacketTime.
constexpr double kReferenceRenewal = 36000.0;
constexpr int kMaxDatagram = 65535;
// Bounds one OnReceive call even when datagrams keep coming.
constexpr int kReadsPerNotification = 64;

std::uint16_t Be16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }
std::uint32_t Be32(const std::uint8_t* p) {
  // The bytes are widened first: shifted by 24 as a plain int, a byte of 0x80 or more would reach
  // the sign bit.
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}
void PutBe16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 8);
  p[1] = static_cast<std::uint8_t>(v);
}
// The own SSRC goes out in little-endian order, as the camera expects it.
void PutLe32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

using rtpframe::PayloadType;
using rtpframe::SameFrame;
using rtpframe::Timestamp;

double SystemNow() {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  return static_cast<double>(ms) / 1000.0;
}

}  // namespace

// ---- the socket ----

CRtspSession::CRtpSessionSocket::CRtpSessionSocket(CRtspSession* owner, int selector)
    : m_owner(owner),
      m_selector(selector),
      m_buffer(static_cast<std::size_t>(std::clamp(ModuleRtpBufferSize.load(), 1, kMaxDatagram)) + 10) {}

// Closes here, while the buffer and locks that OnReceive uses still exist.
CRtspSession::CRtpSessionSocket::~CRtpSessionSocket() { Close(); }

// The name is resolved before the lock is taken, so a slow lookup does not hold up OnReceive or a
// sender. On failure the former peer stays in place.
bool CRtspSession::CRtpSessionSocket::SetPeer(const std::string& host, int port) {
  in_addr address{};
  if (port < 1 || port > 65535 || !platform::ResolveIPv4(host, &address)) return false;
  std::lock_guard<std::mutex> hold(m_peerLock);
  m_target = sockaddr_in{};
  m_target.sin_family = AF_INET;
  m_target.sin_addr = address;
  m_target.sin_port = htons(static_cast<std::uint16_t>(port));
  m_bHasTarget = true;
  return true;
}

sockaddr_in CRtspSession::CRtpSessionSocket::GetPeer() const {
  std::lock_guard<std::mutex> hold(m_peerLock);
  return m_target;
}

// Copies the target under the lock and sends outside it, since OnReceive may change the port
// meanwhile. Returns -1 while no peer is set.
int CRtspSession::CRtpSessionSocket::SendToPeer(const std::uint8_t* data, int length) {
  sockaddr_in to;
  {
    std::lock_guard<std::mutex> hold(m_peerLock);
    if (!m_bHasTarget) return -1;
    to = m_target;
  }
  return platform::sendto(m_hSocket.load(), reinterpret_cast<const char*>(data), length, 0, to);
}

void CRtspSession::CRtpSessionSocket::OnReceive(int error) {
  if (m_owner->m_bClosing || error != 0) return;
  // A call that arrives while another one is reading returns at once; ClearBusy resets the mark on
  // every way out.
  if (m_bBusy.exchange(1)) return;
  struct ClearBusy {
    std::atomic<int>& busy;
    ~ClearBusy() { busy = 0; }
  } clear{m_bBusy};
  std::lock_guard<std::mutex> hold(m_receiveLock);
  // The last 10 bytes of the buffer are spare and never offered to recvfrom.
  const int room = static_cast<int>(m_buffer.size()) - 10;
  for (int i = 0; i < kReadsPerNotification; ++i) {
    sockaddr_in from{};
    const int n = platform::recvfrom(m_hSocket.load(), reinterpret_cast<char*>(m_buffer.data()), room, 0, &from);
    // A negative result covers both an error and an empty socket; an empty datagram gives 0 and is
    // just skipped.
    if (n < 0) break;
    if (n == 0 || m_owner->m_bClosing) continue;
    {
      std::lock_guard<std::mutex> peer(m_peerLock);
      // Unicast: the camera's address only; its sending port becomes the peer port.
      if (!m_owner->m_bMulticast && (!m_bHasTarget || from.sin_addr.s_addr != m_target.sin_addr.s_addr)) continue;
      // With the peer set to port 5005 and a datagram coming from 40001, the next report goes to
      // 40001.
      if (m_bHasTarget) m_target.sin_port = from.sin_port;
    }
    // An exception from one packet must not end the receive loop; the next datagram is read as
    // usual.
    try {
      if (m_selector == kSelectorRtcp)
        m_owner->ParseRtcp(m_buffer.data(), n);
      else
        m_owner->OnPacket(m_buffer.data(), n);
    } catch (...) {
    }
  }
}

// ---- the session ----

CRtspSession::CRtspSession(unsigned clockRate) : m_nClockRate(clockRate > 0 ? clockRate : 90000), m_clock(SystemNow) {
  // Points to the session's own record until Open supplies a shared one, so it is never null.
  m_firstReport = &m_ownFirstReport;
  m_nOwnSsrc = static_cast<std::uint32_t>(platform::GetTickCount64());
  m_dStatisticsStart = m_clock();
}

// The order counts: m_bClosing makes OnReceive drop what still arrives, Wake releases a waiting
// consumer, the sockets close, and the queue is cleared last, when no receive loop can add to it.
CRtspSession::~CRtspSession() {
  m_bClosing = 1;
  Wake();
  for (auto* slot : {&m_rtpSocket, &m_rtcpSocket}) {
    if (!*slot) continue;
    // The group has to be left before Close, because this needs the open handle.
    if (m_bMulticast) {
      ip_mreq group{};
      if (inet_pton(AF_INET, m_strGroup.c_str(), &group.imr_multiaddr) == 1) {
        group.imr_interface.s_addr = htonl(INADDR_ANY);
        platform::setsockopt((*slot)->m_hSocket.load(), IPPROTO_IP, IP_DROP_MEMBERSHIP, &group, sizeof group);
      }
    }
    (*slot)->Close();
  }
  m_rtpSocket.reset();
  m_rtcpSocket.reset();
  std::lock_guard<std::mutex> b(m_lockB);
  m_queue.clear();
}

bool CRtspSession::MakeSocket(std::unique_ptr<CRtpSessionSocket>& slot, int selector, int port, bool multicast,
                              const std::string& address) {
  // In its member before its receive loop starts: the loop's reports use it.
  slot = std::make_unique<CRtpSessionSocket>(this, selector);
  CRtpSessionSocket* socket = slot.get();
  // Must precede Create, which binds the port; address reuse has no effect on a socket already
  // bound. It lets several receivers on one host share the group's port.
  if (multicast) socket->m_bReuseAddress = 1;
  if (!socket->Create(SOCK_DGRAM, 0, port)) {  // unusable: left out
    slot.reset();
    return false;
  }
  const platform::SOCKET s = socket->m_hSocket.load();
  const int bytes = ModuleRtpBufferSize;
  // The forced size may exceed the system limit but needs a privilege; without it the ordinary
  // option applies, capped by the system.
  if (platform::setsockopt(s, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) != 0)
    platform::setsockopt(s, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
  if (multicast) {
    ip_mreq group{};
    // Text that is no IPv4 address skips the join, and the socket still counts as made.
    if (inet_pton(AF_INET, address.c_str(), &group.imr_multiaddr) == 1) {
      group.imr_interface.s_addr = htonl(INADDR_ANY);
      platform::setsockopt(s, IPPROTO_IP, IP_ADD_MEMBERSHIP, &group, sizeof group);
    }
    const unsigned char loop = 1, ttl = kMulticastTtl;
    platform::setsockopt(s, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop);
    platform::setsockopt(s, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl);
  }
  return true;
}

// Unicast binds clientPort and clientPort + 1 and talks to cameraPort and cameraPort + 1: client
// 6000 and camera 5004 pair 6000 with 5004 and 6001 with 5005. Multicast binds the camera's own
// port numbers. If no RTCP socket can be made, the RTP result is returned; otherwise the RTCP peer
// decides.
bool CRtspSession::Open(bool multicast, const std::string& address, int cameraPort, bool h264, int clientPort,
                        CFirstSenderReport* firstReport) {
  // These members are set before a socket exists, because its receive loop reads them from the
  // start.
  m_bH264 = h264;
  m_nClientPort = clientPort;
  m_firstReport = firstReport ? firstReport : &m_ownFirstReport;
  m_bMulticast = multicast;
  m_strGroup = address;
  if (clientPort <= 0) return false;
  // A peer that cannot be set closes that socket.
  const auto setPeer = [&](std::unique_ptr<CRtpSessionSocket>& slot, int port) {
    if (slot->SetPeer(address, port)) return true;
    slot->Close();  // its receive loop ends before the member goes
    slot.reset();
    return false;
  };
  if (multicast) {
    const bool rtp = MakeSocket(m_rtpSocket, kSelectorRtp, cameraPort, true, address);
    if (!MakeSocket(m_rtcpSocket, kSelectorRtcp, cameraPort + 1, true, address)) return rtp;
    return setPeer(m_rtcpSocket, cameraPort + 1);
  }
  bool rtp = false;
  if (MakeSocket(m_rtpSocket, kSelectorRtp, clientPort, false, address)) rtp = setPeer(m_rtpSocket, cameraPort);
  if (!MakeSocket(m_rtcpSocket, kSelectorRtcp, clientPort + 1, false, address)) return rtp;
  return setPeer(m_rtcpSocket, cameraPort + 1);
}

// The empty lock section closes a gap: a waiter that has just tested its condition is surely
// asleep before the notification goes out. Therefore the caller must not hold m_lockB; holding
// m_lockA is allowed.
void CRtspSession::RaiseEndFlag(std::atomic<int>& flag) {
  if (flag.exchange(1)) return;
  { std::lock_guard<std::mutex> b(m_lockB); }
  m_frameReady.notify_all();
}

void CRtspSession::Wake() {
  {
    std::lock_guard<std::mutex> b(m_lockB);
    m_bWake = true;
  }
  m_frameReady.notify_all();
}

// Two queued groups mean that the older frame is complete, since a packet of the next has arrived.
// True may also stem from Wake or an end flag, so the caller must check; false means the time ran
// out. m_bWake serves one wait, while the flags stay set and let later waits return at once.
bool CRtspSession::WaitForFrame(std::uint64_t milliseconds) {
  std::unique_lock<std::mutex> b(m_lockB);
  const bool ready = m_frameReady.wait_for(b, std::chrono::milliseconds(milliseconds), [&] {
    return m_nQueuedGroups >= 2 || m_bWake || m_bBye || m_bClockChange || m_bOverflow;
  });
  m_bWake = false;
  return ready;
}

void CRtspSession::OnPacket(const std::uint8_t* data, int length) {
  if (data == nullptr || length <= 0 || RtpPayloadStart(data, length) < 0) return;
  auto packet = std::make_unique<CRtspData>(data, length);
  // Takes m_lockA itself, so it has to run before the locks below; the mutex is not recursive.
  StampPacketTime(packet.get());
  if (m_bClockChange) return;
  bool completed = false;
  {
    std::lock_guard<std::mutex> a(m_lockA);
    std::lock_guard<std::mutex> b(m_lockB);
    // Compared with the newest queued packet only. Two packets of one frame and then one of the
    // next count 1, 1, 2, and the third wakes the consumer.
    const bool begins = m_queue.empty() || !SameFrame(*m_queue.back(), *packet);
    m_nQueuedBytes += packet->m_nLength;
    m_queue.push_back(std::move(packet));
    if (begins && ++m_nQueuedGroups >= 2) completed = true;
  }
  if (completed) m_frameReady.notify_all();
}

// Gives the packet a time in seconds. With a sender report it is first arrival + wall time since
// the first report + ticks since the latest report / rate: arrival 1000, 5 seconds and 45000 ticks
// at 90000 give 1005.5. Without one, or for another source, time counts from the reference
// timestamp.
void CRtspSession::StampPacketTime(CRtspData* packet) {
  const std::uint8_t* p = packet->m_pData.get();
  const std::uint16_t sequence = Be16(p + 2);
  const std::uint32_t timestamp = Be32(p + 4);
  std::uint32_t ssrc = 0;
  // Copied in wire order, as ParseRtcp does for the report, so the two compare equal without
  // conversion.
  std::memcpy(&ssrc, p + 8, 4);
  const double now = m_clock();
  const double rate = static_cast<double>(m_nClockRate);
  std::lock_guard<std::mutex> a(m_lockA);
  if (!m_bReferenceSet || now - m_dReferenceTime > kReferenceRenewal) {
    m_bReferenceSet = true;
    m_dReferenceTime = now;
    m_nReferenceTimestamp = timestamp;
  }
  m_statistics.UpdateSequence(sequence);

  double firstArrival = 0.0, firstWall = 0.0;
  const bool haveFirst = m_bSrReceived && m_firstReport->Get(&firstArrival, &firstWall);
  if (haveFirst) {
    // Compares how far the local clock and the camera's clock moved since the first report: 10
    // seconds against 10.5 gives 0.5. More than the threshold, in seconds, ends the session's
    // timeline.
    const double d = std::fabs(std::fabs(m_sr.arrival - firstArrival) - std::fabs(m_sr.wallTime - firstWall));
    if (d > m_nClockThreshold) RaiseEndFlag(m_bClockChange);
  }
  // The same threshold in ticks, applied to the step between neighbouring packets.
  if (m_bPreviousSet &&
      std::fabs(ShorterDistance(m_nPreviousTimestamp, timestamp)) > static_cast<double>(m_nClockThreshold) * rate)
    RaiseEndFlag(m_bClockChange);
  m_bPreviousSet = true;
  m_nPreviousTimestamp = timestamp;

  // The sender report's time line only for its own source.
  if (haveFirst && ssrc == m_sr.ssrc)
    packet->m_dTime =
        firstArrival + (m_sr.wallTime - firstWall) + ShorterDistance(m_sr.rtpTimestamp, timestamp) / rate;
  else
    packet->m_dTime = m_dReferenceTime + ShorterDistance(m_nReferenceTimestamp, timestamp) / rate;

  // Goes through a 64-bit integer so that the tick count wraps at 32 bits; converting a larger
  // double directly to 32 bits is undefined.
  const auto arrival = static_cast<std::uint32_t>(static_cast<std::int64_t>((now - m_dStatisticsStart) * rate));
  m_statistics.UpdateJitter(arrival, timestamp);
}

std::unique_ptr<RtpFrame> CRtspSession::GetFrame(std::string* sprop, std::vector<std::uint8_t>* buffer) {
  std::lock_guard<std::mutex> a(m_lockA);
  std::lock_guard<std::mutex> b(m_lockB);
  // Too many queued bytes just raise the flag; this call still tries to take a frame.
  if (m_nQueuedBytes > m_nKeepBufferLimit) m_bOverflow = 1;
  return rtpframe::TakeCompleteFrame(m_queue, {m_nQueuedBytes, m_nQueuedGroups, m_bTimestampBaseSet, m_nTimestampBase},
                                     [&](const std::uint8_t* payload, int size) {
                                       if (!m_bH264 || !buffer) return;
                                       const auto bytes = static_cast<std::size_t>(size);
                                       // Filled from the first payload that yields something; once
                                       // not empty it is left alone.
                                       if (sprop && sprop->empty()) BuildSpropFromAccessUnit(payload, bytes, *sprop);
                                       buffer->insert(buffer->end(), payload, payload + bytes);
                                     });
}

void CRtspSession::ParseRtcp(const std::uint8_t* data, int length) {
  if (data == nullptr || length < 4) return;
  // The last deciding part wins: a sender report (200) or source description (202) asks for an
  // answer, a receiver report (201) cancels it. So 201 alone gets none, but 201 followed by 202
  // does.
  bool answerable = false;
  int offset = 0;
  bool first = true;
  while (length - offset >= 4) {
    const std::uint8_t* p = data + offset;
    if ((p[0] >> 6) != 2) break;
    const int type = p[1];
    if (first) {
      // A compound packet must open with a report that has no padding; otherwise all of it is
      // ignored.
      if ((p[0] & 0x20) || (type != 200 && type != 201)) return;
      first = false;
    }
    // The length field counts 32-bit words less one: 6 means 4 * 7 = 28 bytes, the least a sender
    // report needs. The size is at least 4, so the loop always advances.
    const int size = 4 * (Be16(p + 2) + 1);
    if (size > length - offset) break;
    if (type == 200) {
      if (size >= 28) {
        const double arrival = m_clock();
        double wall;
        {
          std::lock_guard<std::mutex> a(m_lockA);
          std::memcpy(&m_sr.ssrc, p + 4, 4);
          m_sr.ntpSeconds = Be32(p + 8);
          m_sr.ntpFraction = Be32(p + 12);
          m_sr.rtpTimestamp = Be32(p + 16);
          m_sr.packetCount = Be32(p + 20);
          m_sr.octetCount = Be32(p + 24);
          m_sr.arrival = arrival;
          // The fraction counts parts of a second over the full 32-bit range, so 2147483648 is
          // about half a second.
          m_sr.wallTime = m_sr.ntpSeconds - kNtpToUnix + m_sr.ntpFraction / 4294967295.0;
          m_bSrReceived = true;
          wall = m_sr.wallTime;
        }
        m_firstReport->NoteIfUnset(arrival, wall);
        answerable = true;
      }
    } else if (type == 201) {
      answerable = false;
    } else if (type == 202) {
      answerable = true;
    } else if (type == 203) {
      RaiseEndFlag(m_bBye);
    }
    offset += size;
  }
  if (!m_bBye) SendReceiverReport(answerable);
}

// Sends 32 bytes: an 8-byte head and one 24-byte report block. 0x81 stands for version 2 with one
// block, and length 7 means 4 * 8 = 32 bytes.
void CRtspSession::SendReceiverReport(bool answerable) {
  if (!m_rtcpSocket || !answerable) return;
  std::vector<std::uint8_t> report(32, 0);
  {
    std::lock_guard<std::mutex> a(m_lockA);
    std::memcpy(m_block.data(), &m_sr.ssrc, 4);
    m_statistics.FillReportBlock(m_block, m_bSrReceived, m_sr.ntpSeconds, m_sr.ntpFraction, m_clock() - m_sr.arrival);
    report[0] = 0x81;
    report[1] = 201;
    PutBe16(report.data() + 2, 7);
    PutLe32(report.data() + 4, m_nOwnSsrc);
    std::memcpy(report.data() + 8, m_block.data(), 24);
    m_lastReport = report;
  }
  ++m_nReports;  // counted before it leaves, so that a reader that saw it sees the count
  m_rtcpSocket->SendToPeer(report.data(), static_cast<int>(report.size()));
  // Runs on the receiving thread when called through ParseRtcp, so reading RTCP pauses for this
  // time.
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// The destructor does not send this, so a caller that wants to sign off must call it while the
// RTCP socket is still there.
void CRtspSession::SendBye() {
  if (!m_rtcpSocket) return;
  std::uint8_t bye[8] = {0x81, 203, 0, 1};
  PutLe32(bye + 4, m_nOwnSsrc);
  m_rtcpSocket->SendToPeer(bye, 8);
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

sockaddr_in CRtspSession::GetRtcpPeer() const { return m_rtcpSocket ? m_rtcpSocket->GetPeer() : sockaddr_in{}; }

// Returns a copy taken under the lock, because the receive loop may be replacing the report.
std::vector<std::uint8_t> CRtspSession::GetLastReport() const {
  std::lock_guard<std::mutex> a(m_lockA);
  return m_lastReport;
}

}  // namespace panasonicsx
