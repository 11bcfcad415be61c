/*
 * Receives RTP packets on a UDP socket and turns them into frames with wall-clock times. The
 * socket's OnReceive filters by sender, OnPacket stamps and queues each accepted packet, and
 * GetFrame takes a complete frame off the queue and rebuilds its H.264 access unit. m_lockB guards
 * the queue and its counts, m_lockA the sequence and time reference; where both are held, m_lockA
 * is taken first. The consumer sleeps in WaitForFrame until frames, a Wake or an overflow end the
 * wait. The local port must be set before Open.
 */
#include "commanded/CommandedSession.h"

#include "media/h264.h"
#include "platform/trace.h"
#include "rtsp/H264Creator.h"
#include "rtsp/RtpFrameQueue.h"
#include "rtsp/RtpPacket.h"

#include <arpa/inet.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace panasonic {
namespace {

constexpr int kMaxDatagram = 65535;
constexpr int kReadsPerNotification = 64;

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

CRtspSession::CRtpSessionSocket::CRtpSessionSocket(CRtspSession* owner)
    : m_owner(owner), m_buffer(static_cast<std::size_t>(std::clamp(ModuleRtpBufferSize.load(), 1, kMaxDatagram)) + 10) {}

CRtspSession::CRtpSessionSocket::~CRtpSessionSocket() { Close(); }

void CRtspSession::CRtpSessionSocket::OnReceive(int error) {
  if (m_owner->m_bClosing || error != 0) return;
  // A notification that arrives while another is being handled returns at once; the running loop
  // goes on reading.
  if (m_bBusy.exchange(1)) return;
  // Clears the flag on every exit, since a flag left set would silence the socket for good. It is
  // declared before the lock and so runs after the unlock.
  struct ClearBusy {
    std::atomic<int>& busy;
    ~ClearBusy() { busy = 0; }
  } clear{m_bBusy};
  std::lock_guard<std::mutex> hold(m_receiveLock);
  // The constructor adds ten spare bytes that a read never fills: a configured size of 1500 gives
  // a 1510-byte buffer and reads of at most 1500.
  const int room = static_cast<int>(m_buffer.size()) - 10;
  for (int i = 0; i < kReadsPerNotification; ++i) {
    sockaddr_in from{};
    const int n = platform::recvfrom(m_hSocket.load(), reinterpret_cast<char*>(m_buffer.data()), room, 0, &from);
    // A negative result ends the drain, while an empty datagram is only skipped.
    if (n < 0) break;
    if (n == 0 || m_owner->m_bClosing) continue;
    // Unicast: the camera's address only (its sending port is not known, so not compared).
    if (!m_owner->m_bMulticast && from.sin_addr.s_addr != m_owner->m_nAcceptedSource) {
      // With the check off, a foreign packet is still traced but goes on to the queue.
      const bool ignore = m_owner->m_bCheckSource;
      if (m_owner->m_bTrace) {
        const auto* a = reinterpret_cast<const unsigned char*>(&from.sin_addr.s_addr);
        const auto* e = reinterpret_cast<const unsigned char*>(&m_owner->m_nAcceptedSource);
        char line[160];
        std::snprintf(line, sizeof line, "Packet from unexpected server: %d.%d.%d.%d(%d.%d.%d.%d) ignore[%s]\n", a[0],
                      a[1], a[2], a[3], e[0], e[1], e[2], e[3], ignore ? "true" : "false");
        platform::OutputDebugString(line);
      }
      if (ignore) continue;
    }
    // An exception costs this one packet and does not reach the socket layer.
    try {
      m_owner->OnPacket(m_buffer.data(), n);
    } catch (...) {
    }
  }
}

// ---- the session ----

CRtspSession::CRtspSession(unsigned clockRate) : m_nClockRate(clockRate > 0 ? clockRate : 90000), m_clock(SystemNow) {}

CRtspSession::~CRtspSession() {
  // Set first so that a receive in progress discards what it still reads. The group is left before
  // Close because the option needs an open socket.
  m_bClosing = 1;
  Wake();
  if (m_socket) {
    if (m_bGroupJoined) {
      ip_mreq group{};
      inet_pton(AF_INET, m_strGroup.c_str(), &group.imr_multiaddr);
      group.imr_interface.s_addr = htonl(INADDR_ANY);
      platform::setsockopt(m_socket->m_hSocket.load(), IPPROTO_IP, IP_DROP_MEMBERSHIP, &group, sizeof group);
    }
    m_socket->Close();
    m_socket.reset();
  }
  std::lock_guard<std::mutex> b(m_lockB);
  m_queue.clear();
}

// An unreadable address is stored as 0, which matches no ordinary sender, so with the check on
// unicast packets are then dropped.
bool CRtspSession::SetAcceptedSource(const std::string& address, bool check) {
  m_bCheckSource = check;
  in_addr a{};
  if (inet_pton(AF_INET, address.c_str(), &a) != 1) {
    m_nAcceptedSource = 0;
    return false;
  }
  m_nAcceptedSource = a.s_addr;
  return true;
}

// Bit 0 turns tracing on and bit 1 turns the sender check off: 0 checks silently, 3 traces and
// accepts other senders.
void CRtspSession::SetSourceControl(int mask) {
  m_nSourceMask = mask;
  m_bCheckSource = (mask & 2) == 0;
  m_bTrace = (mask & 1) != 0;
}

// Returns true only for a joined multicast group. A unicast session returns false even when its
// socket is bound, so callers have to ask HasSocket.
bool CRtspSession::Open(bool multicast, const std::string& destination) {
  m_bMulticast = multicast;
  if (m_bTrace) {
    char line[200];
    std::snprintf(line, sizeof line,
                  "m_bForMulticast[%s] m_bForRTCP[%s] m_nCtrlRTPSourceIPAddr[%d] "
                  "IGNORE_RTPSRCADDR(m_nCtrlRTPSourceIPAddr)[%s]\n",
                  multicast ? "true" : "false", "false", m_nSourceMask, m_bCheckSource ? "false" : "true");
    platform::OutputDebugString(line);
  }
  if (m_nLocalPort <= 0) return false;
  auto socket = std::make_unique<CRtpSessionSocket>(this);
  // Must be set before Create, which binds the port.
  if (multicast) socket->m_bReuseAddress = 1;
  if (!socket->Create(SOCK_DGRAM, 0, m_nLocalPort)) {
    platform::OutputDebugString("[KestraLib] Cannot bind RTP port");
    return false;
  }
  const platform::SOCKET s = socket->m_hSocket.load();
  // Linux caps SO_RCVBUF at rmem_max; the forced form (privileged) goes past it.
  const int bytes = ModuleRtpBufferSize;
  if (platform::setsockopt(s, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) != 0)
    platform::setsockopt(s, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
  m_socket = std::move(socket);
  if (!multicast) return false;
  ip_mreq group{};
  if (inet_pton(AF_INET, destination.c_str(), &group.imr_multiaddr) != 1) return false;
  group.imr_interface.s_addr = htonl(INADDR_ANY);
  if (platform::setsockopt(s, IPPROTO_IP, IP_ADD_MEMBERSHIP, &group, sizeof group) != 0) return false;
  m_strGroup = destination;
  // The destructor leaves the group only when this is set, using the stored address.
  m_bGroupJoined = true;
  const unsigned char loop = 1, ttl = kMulticastTtl;
  platform::setsockopt(s, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop);
  platform::setsockopt(s, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl);
  return true;
}

void CRtspSession::Wake() {
  {
    // Changing the flag under the waiter's lock keeps a wake from being lost between its test and
    // its sleep.
    std::lock_guard<std::mutex> b(m_lockB);
    m_bWake = true;
  }
  m_frameReady.notify_all();
}

// Two groups are needed because only a packet of another frame shows that the one before has
// ended. A wake is used up by one wait, whereas an overflow stays set and makes later waits return
// at once. False means the time ran out.
bool CRtspSession::WaitForFrame(std::uint64_t milliseconds) {
  std::unique_lock<std::mutex> b(m_lockB);
  const bool ready = m_frameReady.wait_for(b, std::chrono::milliseconds(milliseconds),
                                           [&] { return m_nQueuedGroups >= 2 || m_bWake || m_bOverflow; });
  m_bWake = false;
  return ready;
}

void CRtspSession::OnPacket(const std::uint8_t* data, int length) {
  if (data == nullptr || length <= 0 || RtpPayloadStart(data, length) < 0) return;
  auto packet = std::make_unique<CRtspData>(data, length);
  // Takes m_lockA itself, so it has to run before the block below locks that non-recursive mutex.
  StampPacketTime(packet.get());
  bool notify = false;
  {
    std::lock_guard<std::mutex> a(m_lockA);
    std::lock_guard<std::mutex> b(m_lockB);
    // The flag ends the run in the worker; later packets are still queued until then.
    if (m_nQueuedBytes > m_nKeepBufferLimit && !m_bOverflow.exchange(1)) notify = true;
    // Groups are counted by change of neighbour: packets of frames A, A, B make two groups, and A,
    // B, A make three. The byte limit was tested before this packet was added, so the packet that
    // crosses it does not raise the flag itself.
    const bool begins = m_queue.empty() || !SameFrame(*m_queue.back(), *packet);
    m_nQueuedBytes += packet->m_nLength;
    m_queue.push_back(std::move(packet));
    if (begins && ++m_nQueuedGroups >= 2) notify = true;
  }
  if (notify) m_frameReady.notify_all();
}

// Maps the RTP timestamp to wall time from a reference pair set by the first packet. At rate 90000
// with reference 1000 at 50.0 s, timestamp 46000 gives 50.5 s. The header bytes are read
// unchecked, as OnPacket has already tested the packet.
void CRtspSession::StampPacketTime(CRtspData* packet) {
  const std::uint8_t* p = packet->m_pData.get();
  const std::uint16_t sequence = static_cast<std::uint16_t>((p[2] << 8) | p[3]);
  const std::uint32_t timestamp = Timestamp(*packet);
  const double rate = static_cast<double>(m_nClockRate);
  std::lock_guard<std::mutex> a(m_lockA);
  if (!m_bBaseSet) {
    m_bBaseSet = true;
    m_nBaseSeq = sequence;
  }
  // Holds the sequence of the latest arrival, without comparing it to earlier ones.
  m_nHighestSeq = sequence;
  ++m_nPackets;

  if (!m_bReferenceSet) {
    m_bReferenceSet = true;
    m_dReferenceTime = m_clock();
    m_nReferenceTimestamp = timestamp;
  } else {
    // A long run moves the reference forward so that the distance stays on the near side.
    const std::uint32_t forward = timestamp - m_nReferenceTimestamp;
    if (forward > (1u << 30) && forward <= (1u << 31)) {
      // Moves by whole seconds so that ticks and time stay exactly in step: at 90000 k is 11930,
      // which is 1073700000 ticks.
      const std::uint32_t k = (1u << 30) / m_nClockRate;
      m_nReferenceTimestamp += k * m_nClockRate;
      m_dReferenceTime += k;
    }
  }
  // A packet behind the reference (reordered, B-frame stamps) lies shortly before it.
  packet->m_dTime = m_dReferenceTime + ShorterDistance(m_nReferenceTimestamp, timestamp) / rate;
}

std::unique_ptr<RtpFrame> CRtspSession::GetFrame(std::string* sprop, std::vector<std::uint8_t>* accessUnit) {
  std::vector<std::uint8_t> own;
  std::vector<std::uint8_t>* output = accessUnit ? accessUnit : &own;
  output->clear();
  std::lock_guard<std::mutex> a(m_lockA);
  std::lock_guard<std::mutex> b(m_lockB);
  // Tested here too, so a backlog is flagged even when no further packet arrives.
  if (m_nQueuedBytes > m_nKeepBufferLimit && !m_bOverflow.exchange(1)) m_frameReady.notify_all();
  CH264Creator creator(output);
  auto frame = rtpframe::TakeCompleteFrame(m_queue, {m_nQueuedBytes, m_nQueuedGroups, m_bTimestampBaseSet, m_nTimestampBase},
                                           [&](const std::uint8_t* payload, int size) {
                                             try {
                                               std::uint8_t frameEnd = 0;
                                               creator.AddPacket(payload, &frameEnd, size);
                                             } catch (...) {
                                               // The payload is skipped.
                                             }
                                           });
  // Built once: a caller that keeps passing the same string retains the first parameter sets
  // found.
  if (frame && sprop && sprop->empty() && !output->empty())
    BuildSpropFromAccessUnit(output->data(), output->size(), *sprop);
  return frame;
}

std::uint16_t CRtspSession::GetBaseSequence() const {
  std::lock_guard<std::mutex> a(m_lockA);
  return m_nBaseSeq;
}
std::uint16_t CRtspSession::GetHighestSequence() const {
  std::lock_guard<std::mutex> a(m_lockA);
  return m_nHighestSeq;
}
std::uint32_t CRtspSession::GetPacketCount() const {
  std::lock_guard<std::mutex> a(m_lockA);
  return m_nPackets;
}

}  // namespace panasonic
