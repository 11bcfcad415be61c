/*
 * Receives one RTSP medium's RTP and RTCP datagrams and turns them into timestamped frames. Each
 * socket's receive loop hands its datagrams to OnPacket, which stamps and queues RTP packets and
 * passes RTCP to ParseRtcp, where sender reports set the time base and receiver reports are sent
 * back. A consumer thread sleeps in WaitForFrame and collects frames with GetFrame. m_lockA guards
 * the statistics and report state, m_lockB the queue and the wake flag; where both are needed, A
 * is taken before B. BYE, a clock jump and an overflow are flags that this code sets and does not
 * clear.
 */
#include "rtsp/RtspSession.h"

#include "KestraLib/NetworkConfig.h"
#include "platform/identity.h"
#include "platform/tick.h"
#include "platform/trace.h"
#include "rtsp/H264Creator.h"
#include "rtsp/RtpFrameQueue.h"
#include "rtsp/RtpPacket.h"
#include "rtsp/RtpStatistics.h"

#include <arpa/inet.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>

using namespace platform;

// Used twice: as the size asked of the kernel for the RTP socket's receive queue and, clamped to
// 65535, as the room for a single datagram. The default of 5000000 therefore gives a 65545-byte
// read buffer once the 10 spare bytes are added.
std::atomic<int> ModuleRtpBufferSize{5000000};

namespace {

// Seconds from the NTP epoch of 1900 to the Unix epoch of 1970: NTP second 3908988800 is Unix
// second 1700000000.
constexpr double kNtpToUnix = 2208988800.0;
constexpr double kReferenceRenewal = 36000.0;
constexpr std::uint64_t kLoopStartWait = 5000;  // 50 checks of 100 ms
constexpr int kMaxDatagram = 65535;
constexpr int kReadsPerNotification = 64;

std::uint16_t Be16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }
std::uint32_t Be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}
void PutBe16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 8);
  p[1] = static_cast<std::uint8_t>(v);
}
void PutBe32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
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

// Returns the offset of the payload, or -1 when the datagram is too short or not RTP version 2. An
// offset equal to length is accepted, so a packet may carry no payload.
int RtpPayloadStart(const std::uint8_t* data, int length) {
  if (data == nullptr || length < 12) return -1;
  if ((data[0] >> 6) != 2) return -1;
  int start = 12 + 4 * (data[0] & 0x0F);
  if (start > length) return -1;
  if (data[0] & 0x10) {
    if (length - start < 4) return -1;
    // The extension length counts 32-bit words after its own 4-byte header. A first byte of 0x92
    // has two contributing sources and an extension: 12 + 8 = 20, and one extension word moves the
    // start to 20 + 4 + 4 = 28.
    start += 4 + 4 * Be16(data + start + 2);
    if (start > length) return -1;
  }
  return start;
}

// Signed distance between two RTP timestamps across the 32-bit wrap, taking the shorter way round.
// From 0xFFFFFFF0 to 0x10 it is 32; with the arguments swapped it is -32, so a reordered packet
// comes out slightly earlier and not almost 2^32 ticks later.
double ShorterDistance(std::uint32_t from, std::uint32_t to) {
  const std::uint32_t forward = to - from;
  return forward < 0x7fffffffu ? static_cast<double>(forward) : -static_cast<double>(from - to);
}

CRtspData::CRtspData(const std::uint8_t* bytes, int length)
    : m_pData(new std::uint8_t[static_cast<std::size_t>(std::max(length, 1))]), m_nLength(length) {
  if (length > 0) std::memcpy(m_pData.get(), bytes, static_cast<std::size_t>(length));
}

CRtspData::~CRtspData() = default;

// Keeps the first pair only, with an arrival of 0.0 meaning unset. Sessions given the same object
// share one origin, so their frame times can be compared.
void CFirstSenderReport::NoteIfUnset(double arrival, double wallTime) {
  std::lock_guard<std::mutex> hold(m_lock);
  if (m_arrival != 0.0) return;
  m_arrival = arrival;
  m_wallTime = wallTime;
}

bool CFirstSenderReport::Get(double* arrival, double* wallTime) const {
  std::lock_guard<std::mutex> hold(m_lock);
  *arrival = m_arrival;
  *wallTime = m_wallTime;
  return m_arrival != 0.0;
}

// ---- the socket ----

CRtspSession::CRtpSessionSocket::CRtpSessionSocket(CRtspSession* owner, int selector)
    : m_owner(owner),
      m_selector(selector),
      m_buffer(static_cast<std::size_t>(std::clamp(ModuleRtpBufferSize.load(), 1, kMaxDatagram)) + 10) {}

CRtspSession::CRtpSessionSocket::~CRtpSessionSocket() { Close(); }

bool CRtspSession::CRtpSessionSocket::WaitLoopRunning(std::uint64_t milliseconds) {
  return Waits().WaitUntil([&] { return m_bLoopRunning.load() != 0; }, GetTickCount64() + milliseconds);
}

void CRtspSession::CRtpSessionSocket::OnReceive(int error) {
  if (m_bClosing || m_owner->m_bClosing || error != 0) return;
  if (m_bBusy.exchange(1)) return;
  struct ClearBusy {
    std::atomic<int>& busy;
    ~ClearBusy() { busy = 0; }
  } clear{m_bBusy};
  std::lock_guard<std::mutex> hold(m_receiveLock);
  const int room = static_cast<int>(m_buffer.size()) - 10;
  for (int i = 0; i < kReadsPerNotification; ++i) {
    sockaddr_in from{};
    const int n = platform::recvfrom(m_hSocket.load(), reinterpret_cast<char*>(m_buffer.data()), room, 0, &from);
    if (n < 0) break;
    if (n == 0 || m_bClosing || m_owner->m_bClosing) continue;
    // Unicast: only the connected peer's datagrams (its address is set before the flag).
    if (!m_owner->m_bAcceptAnySource &&
        (!m_bConnected || from.sin_addr.s_addr != m_peer.sin_addr.s_addr || from.sin_port != m_peer.sin_port))
      continue;
    try {
      m_owner->OnPacket(m_buffer.data(), n, m_selector);
    } catch (...) {
    }
  }
}

// ---- the session ----

CRtspSession::CRtspSession(const TransportMap& transport, const std::string& control, int payloadType,
                           unsigned clockRate)
    : m_transport(transport),
      m_strControl(control),
      m_nPayloadType(payloadType),
      m_nClockRate(clockRate > 0 ? clockRate : 90000),
      m_strCname(UserAtHost().substr(0, 255)),
      m_clock(SystemNow) {
  ResetReceiverStatistics();
}

CRtspSession::~CRtspSession() {
  m_bClosing = 1;
  Wake();
  // Both loops end before either socket goes: the RTCP loop sends on its own socket.
  if (m_rtpSocket) m_rtpSocket->Close();
  if (m_rtcpSocket) m_rtcpSocket->Close();
  m_rtpSocket.reset();
  m_rtcpSocket.reset();
  std::lock_guard<std::mutex> b(m_lockB);
  m_queue.clear();
}

double CRtspSession::Now() const { return m_clock(); }

void CRtspSession::SetNetworkConfig(const KestraLib::CNetworkConfig& network) {
  m_nClockThreshold = network.GetThresholdCameraClockChange();
}

// Multicast binds the port the group is sent to and joins the group, without connecting. Unicast
// binds the local port, waits for the receive loop to run and connects to the server, which is
// what lets OnReceive accept its datagrams.
bool CRtspSession::MakeSocket(std::unique_ptr<CRtpSessionSocket>& slot, int selector, int serverPort, int localPort,
                              bool multicast, bool receiveBuffer) {
  // In its member before its receive loop starts: the loop's reports use it.
  slot = std::make_unique<CRtpSessionSocket>(this, selector);
  CRtpSessionSocket* socket = slot.get();
  if (multicast) socket->m_bReuseAddress = 1;
  if (!socket->Create(SOCK_DGRAM, 0, multicast ? serverPort : localPort)) {
    OutputDebugString("[KestraLib] Cannot bind RTP port");
    return false;
  }
  const SOCKET s = socket->m_hSocket.load();
  if (receiveBuffer) {
    // Linux caps SO_RCVBUF at rmem_max; the forced form (privileged) goes past it.
    const int bytes = ModuleRtpBufferSize;
    if (platform::setsockopt(s, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) != 0)
      platform::setsockopt(s, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
  }
  if (multicast) {
    ip_mreq group{};
    if (inet_pton(AF_INET, m_strDestination.c_str(), &group.imr_multiaddr) != 1) return false;
    group.imr_interface.s_addr = htonl(INADDR_ANY);
    if (platform::setsockopt(s, IPPROTO_IP, IP_ADD_MEMBERSHIP, &group, sizeof group) != 0) return false;
    const unsigned char loop = 1, ttl = static_cast<unsigned char>(std::clamp(m_nTtl, 0, 255));
    platform::setsockopt(s, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop);
    platform::setsockopt(s, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl);
    return true;
  }
  if (!socket->WaitLoopRunning(kLoopStartWait)) return false;
  return socket->Connect(m_strDestination, serverPort);
}

// Needs a destination and two different ports from the SETUP reply; number() turns a missing key
// into 0, which leaves that socket unmade. The result is true only when both sockets are ready.
bool CRtspSession::Open(bool h264, CFirstSenderReport* firstReport, bool multicast, int clientPort) {
  m_bH264 = h264;
  m_bAcceptAnySource = multicast;
  m_firstReport = firstReport ? firstReport : &m_ownFirstReport;
  const auto value = [&](const char* key) {
    const auto it = m_transport.find(key);
    return it == m_transport.end() ? std::string() : it->second;
  };
  const auto number = [&](const char* key) { return std::atoi(value(key).c_str()); };
  m_strSessionId = value("Session");
  m_strDestination = value("destination");
  m_nTimeout = number("timeout");
  m_nPort1 = number("port1");
  m_nPort2 = number("port2");
  m_nTtl = number("ttl");
  if (m_strDestination.empty()) return false;

  bool rtpReady = false, rtcpReady = false;
  if (m_nPort1 >= 1) rtpReady = MakeSocket(m_rtpSocket, kSelectorRtp, m_nPort1, clientPort, multicast, true);
  if (m_nPort2 >= 1 && m_nPort2 != m_nPort1)
    rtcpReady = MakeSocket(m_rtcpSocket, kSelectorRtcp, m_nPort2, clientPort + 1, multicast, false);
  return rtpReady && rtcpReady;
}

// The flag is set before m_lockB is taken and released. A waiter in WaitForFrame then either sees
// the flag in its check or is already asleep when the notification comes, so the wake-up is not
// lost. Callers may hold m_lockA but not m_lockB, which would deadlock.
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

// Two queued groups mean that the older one is complete, because the start of the next frame is
// what ends it. A wake request is used up by one return, while a raised end flag makes each later
// call return at once. False means the time ran out.
bool CRtspSession::WaitForFrame(std::uint64_t milliseconds) {
  std::unique_lock<std::mutex> b(m_lockB);
  const bool ready = m_frameReady.wait_for(b, std::chrono::milliseconds(milliseconds), [&] {
    return m_nQueuedGroups >= 2 || m_bWake || m_bBye || m_bClockChange || m_bOverflow;
  });
  m_bWake = false;
  return ready;
}

void CRtspSession::OnPacket(const std::uint8_t* data, int length, int selector) {
  if (m_bOverflow || data == nullptr || length <= 0) return;
  if (selector == kSelectorRtcp) {
    ParseRtcp(data, length);
    return;
  }
  if (RtpPayloadStart(data, length) < 0) return;
  auto packet = std::make_unique<CRtspData>(data, length);
  StampPacketTime(packet.get());
  if (m_bClockChange) return;
  bool completed = false;
  {
    std::lock_guard<std::mutex> a(m_lockA);
    std::lock_guard<std::mutex> b(m_lockB);
    // Checked before this packet is counted, so the packet that passes the limit raises no flag
    // itself; the next one does. The flag is set directly and not through RaiseEndFlag because
    // m_lockB is held here; the notification follows once both locks are released.
    CheckKeepBufferOverflow();
    const bool begins = m_queue.empty() || !SameFrame(*m_queue.back(), *packet);
    m_nQueuedBytes += packet->m_nLength;
    m_queue.push_back(std::move(packet));
    if (begins && ++m_nQueuedGroups >= 2) completed = true;
  }
  if (completed || m_bOverflow) m_frameReady.notify_all();
}

void CRtspSession::CheckKeepBufferOverflow() {
  if (m_nQueuedBytes > m_nKeepBufferLimit) m_bOverflow = 1;
}

// Gives the packet its wall-clock time and feeds the sequence and jitter statistics. With a sender
// report the time is firstArrival + (m_sr.wallTime - firstWall) + the RTP distance from that
// report: 1000 + 5 + 90000 / 90000 = 1006. Without one it counts from the local reference packet.
void CRtspSession::StampPacketTime(CRtspData* packet) {
  const std::uint8_t* p = packet->m_pData.get();
  const std::uint16_t sequence = Be16(p + 2);
  const std::uint32_t timestamp = Be32(p + 4);
  const double now = Now();
  const double rate = static_cast<double>(m_nClockRate);

  if (!m_bReferenceSet || now - m_dReferenceTime > kReferenceRenewal) {
    m_bReferenceSet = true;
    m_dReferenceTime = now;
    m_nReferenceTimestamp = timestamp;
  }

  std::lock_guard<std::mutex> a(m_lockA);
  m_statistics.UpdateSequence(sequence);

  double firstArrival = 0.0, firstWall = 0.0;
  const bool haveFirst = m_bSrReceived && m_firstReport && m_firstReport->Get(&firstArrival, &firstWall);
  if (haveFirst) {
    // Time elapsed since the first report by the local clock, against the same span by the
    // camera's clock. If 10 s passed here but the camera moved by 70 s, d is 60.
    const double d =
        std::fabs(std::fabs(m_sr.arrival - firstArrival) - std::fabs(m_sr.wallTime - firstWall));
    if (d > m_nClockThreshold) RaiseEndFlag(m_bClockChange);
  }
  if (m_bPreviousSet) {
    if (std::fabs(ShorterDistance(m_nPreviousTimestamp, timestamp)) > static_cast<double>(m_nClockThreshold) * rate)
      RaiseEndFlag(m_bClockChange);
  }
  m_bPreviousSet = true;
  m_nPreviousTimestamp = timestamp;

  double t;
  if (haveFirst) {
    t = firstArrival + (m_sr.wallTime - firstWall) + ShorterDistance(m_sr.rtpTimestamp, timestamp) / rate;
  } else {
    const std::uint32_t forward = timestamp - m_nReferenceTimestamp;
    const double delta = forward <= 0x80000000u ? static_cast<double>(forward)
                                                : -static_cast<double>(m_nReferenceTimestamp - timestamp);
    t = m_dReferenceTime + delta / rate;
  }
  packet->m_dTime = t;

  // Through a 64-bit integer first, so that a long session wraps modulo 2^32 as RTP timestamps do;
  // converting an out-of-range double straight to 32 bits is undefined.
  const std::uint32_t arrival = static_cast<std::uint32_t>(
      static_cast<std::int64_t>((now - m_dStatisticsStart) * rate));
  m_statistics.UpdateJitter(arrival, timestamp);
}

// For H.264 the payloads are also assembled into accessUnit. In single-unit mode the callback asks
// to stop at the end of a NAL unit, so one frame may take several calls. Other encodings leave
// accessUnit alone and use the returned frame's data.
std::unique_ptr<RtpFrame> CRtspSession::GetFrame(std::vector<std::uint8_t>* accessUnit, bool singleUnit) {
  std::lock_guard<std::mutex> a(m_lockA);
  std::lock_guard<std::mutex> b(m_lockB);
  std::unique_ptr<CH264CreatorEx> creator;
  if (m_bH264 && accessUnit) creator = std::make_unique<CH264CreatorEx>(accessUnit);  // clears it
  bool baseSet = false;
  auto frame = rtpframe::TakeCompleteFrame(
      m_queue, {m_nQueuedBytes, m_nQueuedGroups, m_bTimestampBaseSet, m_nTimestampBase},
      [&](const std::uint8_t* payload, int size) {
        if (!creator) return false;
        std::uint8_t frameEnd = 0;
        if (m_bRawNal) creator->AddRaw(payload, size);
        else creator->AddPacketRecorded(payload, &frameEnd, size);
        m_nRecordedNalType = creator->m_nNalUnitType;
        return singleUnit && frameEnd != 0;  // the frame's later packets wait for the next call
      },
      &baseSet);
  if (baseSet) m_nTimestampBaseTick = GetTickCount64();
  return frame;
}

void CRtspSession::NoteFirstSenderReport(double arrival, double wallTime) {
  if (m_firstReport) m_firstReport->NoteIfUnset(arrival, wallTime);
}

// Walks a compound RTCP datagram. The first packet must be a sender or receiver report without
// padding, otherwise the whole datagram is ignored; a bad version or size later on ends the walk
// but keeps what was already read.
void CRtspSession::ParseRtcp(const std::uint8_t* data, int length) {
  if (data == nullptr || length < 4) return;
  bool answerable = false;
  int offset = 0;
  bool first = true;
  while (length - offset >= 4) {
    const std::uint8_t* p = data + offset;
    if ((p[0] >> 6) != 2) break;
    const int type = p[1];
    if (first) {
      if ((p[0] & 0x20) || (type != 200 && type != 201)) return;
      first = false;
    }
    // The length field counts 32-bit words less one: 6 gives 28 bytes, the smallest sender report
    // read here.
    const int size = 4 * (Be16(p + 2) + 1);
    if (size > length - offset) break;
    if (type == 200) {
      if (size >= 28) {
        std::lock_guard<std::mutex> a(m_lockA);
        m_previousSr = m_sr;
        // Kept in network byte order, because BuildReceiverReportBlock copies it back into the
        // report as it stands.
        std::memcpy(&m_sr.ssrc, p + 4, 4);
        m_sr.ntpSeconds = Be32(p + 8);
        m_sr.ntpFraction = Be32(p + 12);
        m_sr.rtpTimestamp = Be32(p + 16);
        m_sr.packetCount = Be32(p + 20);
        m_sr.octetCount = Be32(p + 24);
        m_sr.arrival = Now();
        m_sr.wallTime = m_sr.ntpSeconds - kNtpToUnix + m_sr.ntpFraction / 4294967295.0;
        m_bSrReceived = true;
        NoteFirstSenderReport(Now(), m_sr.wallTime);
        answerable = true;
      }
    } else if (type == 201) {
      if (size >= 8) answerable = true;
    } else if (type == 202) {
      answerable = true;
    } else if (type == 203) {
      if (size >= 8) RaiseEndFlag(m_bBye);
    }
    offset += size;
  }
  if (answerable && m_rtcpSocket) {
    BuildReceiverReportBlock();
    SendReceiverReport();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void CRtspSession::ResetReceiverStatistics() {
  std::lock_guard<std::mutex> a(m_lockA);
  ResetStatisticsLocked();
}

void CRtspSession::ResetStatisticsLocked() {
  m_statistics.Reset();
  m_block.fill(0);
  m_nOwnSsrc = static_cast<std::uint32_t>(GetTickCount64());
  m_dStatisticsStart = Now();
}

// A change of the sender's SSRC gives a fresh start: the statistics are cleared and the first
// block holds the new SSRC and zeros elsewhere. Later calls fill in the figures.
void CRtspSession::BuildReceiverReportBlock() {
  std::lock_guard<std::mutex> a(m_lockA);
  std::uint32_t blockSsrc = 0;
  std::memcpy(&blockSsrc, m_block.data(), 4);
  const std::uint32_t srSsrc = m_bSrReceived ? m_sr.ssrc : 0;
  if (blockSsrc != srSsrc) {
    ResetStatisticsLocked();
    std::memcpy(m_block.data(), &srSsrc, 4);
    return;
  }
  m_statistics.FillReportBlock(m_block, m_bSrReceived, m_sr.ntpSeconds, m_sr.ntpFraction, Now() - m_sr.arrival);
}

// Sends a receiver report of 32 bytes followed by an SDES packet with the CNAME. For a 10-byte
// name z is 4 and b is 16, so the whole is 56 bytes and the SDES length field is (16 + 4) / 4 = 5,
// meaning 6 words.
void CRtspSession::SendReceiverReport() {
  std::vector<std::uint8_t> report;
  {
    std::lock_guard<std::mutex> a(m_lockA);
    const std::size_t n = m_strCname.size();
    // The end item and the padding to the next 32-bit boundary (1 to 4 zero bytes). One more
    // word of zeros leaves bytes after the chunk, which receivers count as a malformed packet.
    const std::size_t z = 4 - (2 + n) % 4;
    const std::size_t b = 2 + n + z;
    report.assign(40 + b, 0);
    std::uint8_t* rr = report.data();
    rr[0] = 0x81;
    rr[1] = 201;
    PutBe16(rr + 2, 7);
    PutBe32(rr + 4, m_nOwnSsrc);
    std::memcpy(rr + 8, m_block.data(), 24);
    std::uint8_t* sdes = rr + 32;
    sdes[0] = 0x81;
    sdes[1] = 202;
    PutBe16(sdes + 2, static_cast<std::uint32_t>((b + 4) / 4));
    PutBe32(sdes + 4, m_nOwnSsrc);
    sdes[8] = 1;
    sdes[9] = static_cast<std::uint8_t>(n);
    std::memcpy(sdes + 10, m_strCname.data(), n);
    m_lastReport = report;
  }
  // A multicast session's RTCP socket has no peer: its reports go nowhere.
  if (!m_bAcceptAnySource && m_rtcpSocket && m_rtcpSocket->m_bConnected)
    platform::send(m_rtcpSocket->m_hSocket.load(), reinterpret_cast<const char*>(report.data()),
                   static_cast<int>(report.size()), 0);
}

std::uint32_t CRtspSession::GetOwnSsrc() const {
  std::lock_guard<std::mutex> a(m_lockA);
  return m_nOwnSsrc;
}

std::array<std::uint8_t, 24> CRtspSession::GetReportBlock() const {
  std::lock_guard<std::mutex> a(m_lockA);
  return m_block;
}

std::vector<std::uint8_t> CRtspSession::GetLastReport() const {
  std::lock_guard<std::mutex> a(m_lockA);
  return m_lastReport;
}
